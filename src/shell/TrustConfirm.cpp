#include "TrustConfirm.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "QtText.h"
#include "support/TrustFolders.h"

namespace {

QLabel* Value(const char* name, const std::string& text, QWidget* parent) {
    auto* label = new QLabel(Q(text), parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);  // names from a document's certificate
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

}  // namespace

TrustConfirm::TrustConfirm(const CertificateSummary& c, const std::string& folder, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("信任此根证书"));
    auto* layout = new QVBoxLayout(this);
    auto* question = new QLabel(
        QStringLiteral(
            "信任此证书后，可追溯到它的签章人证书都将验证为可信。请确认它来自您信任的签发机构："),
        this);
    question->setWordWrap(true);
    layout->addWidget(question);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(QStringLiteral("使用者："), Value("subject", c.subject, this));
    form->addRow(QStringLiteral("颁发者："), Value("issuer", c.issuer, this));
    form->addRow(QStringLiteral("有效期："),
                 Value("validity", c.validFrom + " 至 " + c.validTo, this));
    QLabel* fingerprint = Value("sha256", FingerprintLines(c.sha256), this);
    fingerprint->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    form->addRow(QStringLiteral("SHA-256 指纹："), fingerprint);
    layout->addLayout(form);
    if (const std::string note = TrustNote(c); !note.empty()) {
        QLabel* warning = Value("note", note, this);
        QPalette palette = warning->palette();
        palette.setColor(QPalette::WindowText, QColor(160, 80, 0));
        warning->setPalette(palette);
        layout->addWidget(warning);
    }
    layout->addWidget(Value("folder", "保存到：" + folder, this));
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* trust = buttons->addButton(QStringLiteral("信任"), QDialogButtonBox::AcceptRole);
    trust->setObjectName("btnTrust");
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // As tall as the wrapped lines need at this width, no taller.
    constexpr int kWidth = 520;
    resize(kWidth, layout->totalHeightForWidth(kWidth));
}

QLabel* TrustConfirm::Field(const char* name) const {
    return findChild<QLabel*>(name);
}

bool TrustCertificate(const std::string& der, QWidget* parent) {
    const std::optional<CertificateSummary> certificate = DescribeCertificate(der);
    if (!certificate) return false;
    const std::string folder = UserTrustFolder();
    TrustConfirm confirm(*certificate, folder, parent);
    if (confirm.exec() != QDialog::Accepted) return false;
    std::string error;
    if (AddTrustAnchor(der, folder, error) != 0) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("信任此根证书"),
                        QStringLiteral("证书未能保存：") + Q(error), QMessageBox::Ok, parent);
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return false;
    }
    return true;
}
