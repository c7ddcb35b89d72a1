/*
 * Builds the modal seal-verification dialog and its free entry point ShowSealAnswer. The
 * constructor lays out a status panel, a seal-header group, a seal-info group and a signer group.
 * The labels are filled only by ShowSeal, from the SealDialogText that FillSealDialog returns for
 * one seal. When there are several seals, a combo box calls ShowSeal on each change. The two
 * certificate buttons open TfrmCert for the shown seal, and any trust change made there is kept in
 * m_trustChanged for the caller.
 */
#include "TfrmYZ.h"

#include <algorithm>

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "QtText.h"
#include "TfrmCert.h"
#include "seal/SealDialog.h"

namespace {

// Gives a label a pixel font size and a text colour through its palette.
void Style(QLabel* label, int pixels, QColor colour) {
    // The values come from the document's seal: never read as markup.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixels);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

// Creates a named label and styles it, with 12 px black text by default.
QLabel* Label(const char* name, const QString& text, QWidget* parent, int pixels = 12,
              QColor colour = Qt::black) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    Style(label, pixels, colour);
    return label;
}

// A label of the groups: fixed width, long values wrap.
QLabel* GroupLabel(const char* name, QWidget* parent) {
    // The fixed 400 px width makes long values wrap instead of widening the dialog.
    QLabel* label = Label(name, QString(), parent);
    label->setWordWrap(true);
    label->setFixedWidth(400);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

const QColor kGrey(83, 83, 83);
constexpr int kWidth = 477, kHeight = 537;  // the dialog's standard size

// One fact line of the status panel; hidden when the answer does not carry it.
void ShowFact(QLabel* label, const std::string& text, Rgb colour) {
    // A label with empty text is hidden, so a missing fact leaves no blank row.
    label->setText(Q(text));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(colour.r, colour.g, colour.b));
    label->setPalette(palette);
    label->setVisible(!text.empty());
}

}  // namespace

TfrmYZ::TfrmYZ(std::vector<__SEAL_INFO> seals, QWidget* parent, int shown)
    : QDialog(parent), m_seals(std::move(seals)) {
    // An empty list gets one default seal, so Shown and ShowSeal always have an element to read.
    if (m_seals.empty()) m_seals.emplace_back();
    setWindowTitle(QStringLiteral("验章"));
    setFixedSize(kWidth, kHeight);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(245, 245, 245));
    setPalette(palette);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(4);

    auto* title = Label("Label4", QStringLiteral("签章验证结果"), this, 16, QColor(5, 158, 250));
    auto* top = new QHBoxLayout;
    top->addWidget(title);
    top->addStretch();
    // The seal choice exists only for two or more seals, and m_sealChoice stays null otherwise.
    if (m_seals.size() > 1) {
        m_sealChoice = new QComboBox(this);
        m_sealChoice->setObjectName("sealChoice");
        for (const std::string& item : SealChoices(m_seals)) m_sealChoice->addItem(Q(item));
        connect(m_sealChoice, &QComboBox::currentIndexChanged, this, &TfrmYZ::ShowSeal);
        top->addWidget(m_sealChoice);
    }
    layout->addLayout(top);

    auto* status = new QFrame(this);
    status->setObjectName("Panel2");
    auto* statusGrid = new QGridLayout(status);
    statusGrid->setContentsMargins(8, 2, 8, 2);
    statusGrid->setVerticalSpacing(2);
    statusGrid->addWidget(Label("Label2", QStringLiteral("印章名称："), status, 14, kGrey), 0, 0);
    m_lblyzname = Label("lblyzname", {}, status, 14, kGrey);
    statusGrid->addWidget(m_lblyzname, 0, 1);
    statusGrid->addWidget(Label("Label3", QStringLiteral("文档状态："), status, 14, kGrey), 1, 0);
    m_lblVerified = Label("lblVerified", {}, status, 14, kGrey);
    statusGrid->addWidget(m_lblVerified, 1, 1);
    // The tip starts with kVerifiedTip, and ShowSeal only shows or hides it.
    m_lbltips = Label("lbltips", QString::fromUtf8(kVerifiedTip), status, 12, kGrey);
    statusGrid->addWidget(m_lbltips, 2, 1);
    m_lblReason = Label("lblReason", {}, status, 12, QColor(255, 0, 0));
    m_lblReason->setWordWrap(true);
    m_lblReason->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusGrid->addWidget(m_lblReason, 3, 0, 1, 2);
    m_lblTrust = Label("lblTrust", {}, status, 12, kGrey);
    m_lblTrustAdvice = Label("lblTrustAdvice", {}, status, 12, kGrey);
    m_lblCertValidity = Label("lblCertValidity", {}, status, 12, kGrey);
    // The three fact lines take rows 4, 5 and 6, each spanning both columns below the reason in
    // row 3.
    int row = 4;
    for (QLabel* fact : {m_lblTrust, m_lblTrustAdvice, m_lblCertValidity}) {
        fact->setWordWrap(true);
        fact->setTextInteractionFlags(Qt::TextSelectableByMouse);
        statusGrid->addWidget(fact, row++, 0, 1, 2);
    }
    statusGrid->setColumnStretch(1, 1);
    layout->addWidget(status);

    m_Label1 = Label("Label1", {}, this);
    layout->addWidget(m_Label1);

    auto* header = new QGroupBox(QStringLiteral("印章头信息"), this);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setSpacing(2);
    // The loop runs over the members' addresses, so each address picks its object name and the
    // created label is stored in that member.
    for (QLabel** l : {&m_lblcompany, &m_lblsealver, &m_lblsealId}) {
        *l = GroupLabel(l == &m_lblcompany   ? "lblcompany"
                        : l == &m_lblsealver ? "lblsealver"
                                             : "lblsealId",
                        header);
        headerLayout->addWidget(*l);
    }
    layout->addWidget(header);

    auto* info = new QGroupBox(QStringLiteral("印章信息"), this);
    auto* infoLayout = new QVBoxLayout(info);
    infoLayout->setSpacing(2);
    m_lblsealType = GroupLabel("lblsealType", info);
    m_lblsealName = GroupLabel("lblsealName", info);
    infoLayout->addWidget(m_lblsealType);
    infoLayout->addWidget(m_lblsealName);
    auto* owners = new QHBoxLayout;
    owners->addWidget(Label("Label5", QStringLiteral("所有者证书列表"), info));
    m_cbxownercertlist = new QComboBox(info);
    m_cbxownercertlist->setObjectName("cbxownercertlist");
    owners->addWidget(m_cbxownercertlist, 1);
    infoLayout->addLayout(owners);
    m_lblcreateTime = GroupLabel("lblcreateTime", info);
    m_lblcreatorCert = GroupLabel("lblcreatorCert", info);
    infoLayout->addWidget(m_lblcreateTime);
    infoLayout->addWidget(m_lblcreatorCert);
    auto* maker = new QHBoxLayout;
    maker->addWidget(Label("Label9", QStringLiteral("制章者证书"), info));
    auto* makerButton = new QPushButton(QStringLiteral("点击查看"), info);
    makerButton->setObjectName("Button3");
    connect(makerButton, &QPushButton::clicked, this, &TfrmYZ::Button3Click);
    maker->addWidget(makerButton);
    maker->addStretch();
    infoLayout->addLayout(maker);
    layout->addWidget(info);

    auto* signer = new QGroupBox(QStringLiteral("签章者信息"), this);
    auto* signerLayout = new QVBoxLayout(signer);
    signerLayout->setSpacing(2);
    auto* signerRow = new QHBoxLayout;
    signerRow->addWidget(Label("Label10", QStringLiteral("签章者证书"), signer));
    auto* signerButton = new QPushButton(QStringLiteral("点击查看"), signer);
    signerButton->setObjectName("Button2");
    connect(signerButton, &QPushButton::clicked, this, &TfrmYZ::Button2Click);
    signerRow->addWidget(signerButton);
    signerRow->addStretch();
    signerLayout->addLayout(signerRow);
    m_lblsignTime = GroupLabel("lblsignTime", signer);
    m_lblsealSignOid = GroupLabel("lblsealSignOid", signer);
    signerLayout->addWidget(m_lblsignTime);
    signerLayout->addWidget(m_lblsealSignOid);
    layout->addWidget(signer);

    layout->addStretch();
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName("Button1");
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(close);
    layout->addLayout(bottom);

    // An out-of-range start falls back to the first seal. For example, with 3 seals and shown = 5,
    // the first is 0.
    const int first = shown >= 0 && shown < static_cast<int>(m_seals.size()) ? shown : 0;
    if (m_sealChoice) {
        QSignalBlocker quiet(m_sealChoice);  // shown once, below
        m_sealChoice->setCurrentIndex(first);
    }
    ShowSeal(first);
}

// Out-of-range indexes are ignored and the last seal stays on screen. m_shown is set first, so
// Shown, and with it both certificate buttons, follow the seal displayed.
void TfrmYZ::ShowSeal(int index) {
    if (index < 0 || index >= static_cast<int>(m_seals.size())) return;
    m_shown = index;
    const SealDialogText t = FillSealDialog(m_seals[index]);
    m_lblyzname->setText(Q(t.sealName));
    m_lblVerified->setText(Q(t.verdict));
    QPalette palette = m_lblVerified->palette();
    palette.setColor(QPalette::WindowText,
                     QColor(t.verdictColour.r, t.verdictColour.g, t.verdictColour.b));
    m_lblVerified->setPalette(palette);
    m_lbltips->setVisible(t.tipsVisible);
    m_lblReason->setText(Q(t.reason));
    m_lblReason->setVisible(!t.reason.empty());
    ShowFact(m_lblTrust, t.trust, t.trustColour);
    // Advice is always drawn in the panel's grey, whatever the verdict.
    ShowFact(m_lblTrustAdvice, t.trustAdvice, Rgb{83, 83, 83});
    ShowFact(m_lblCertValidity, t.certValidity, t.certValidityColour);
    m_Label1->setText(Q(t.detailLine));
    m_lblcompany->setText(Q(t.company));
    m_lblsealver->setText(Q(t.sealVersion));
    m_lblsealId->setText(Q(t.sealId));
    m_lblsealType->setText(Q(t.sealType));
    m_lblsealName->setText(Q(t.sealNameLine));
    m_lblcreateTime->setText(Q(t.createTime));
    m_lblcreatorCert->setText(Q(t.validity));
    m_lblsignTime->setText(Q(t.signTime));
    m_lblsealSignOid->setText(Q(t.signOid));
    // The list is cleared before refilling so that the previous seal's owners do not remain. With
    // no owners the index is -1 and the box shows nothing.
    m_cbxownercertlist->clear();
    for (const std::string& item : t.ownerCertificates) m_cbxownercertlist->addItem(Q(item));
    m_cbxownercertlist->setCurrentIndex(t.ownerCertificates.empty() ? -1 : 0);
    // The trust and validity lines (wrapped when long) need room the
    // dialog's standard height leaves no space for.
    setFixedSize(kWidth, std::max(kHeight, layout()->totalHeightForWidth(kWidth)));
}

void TfrmYZ::Button3Click() {
    ShowCertificate(Shown().creatorCertificate);
}

void TfrmYZ::Button2Click() {
    ShowCertificate(Shown().signerCertificate);
}

// The certificate dialog is modal. The flag only ever turns true, so one trust change in any
// opened certificate is reported.
void TfrmYZ::ShowCertificate(const CREATORCERT& cert) {
    TfrmCert dialog(cert, this);
    dialog.exec();
    m_trustChanged = m_trustChanged || dialog.TrustChanged();
}

// Seals open the dialog at answer.shown. Any other kind gives a single message box, an information
// box for kInformation and a warning otherwise, and returns false because no certificate could be
// trusted from it.
bool ShowSealAnswer(const SealAnswer& answer, QWidget* parent) {
    if (answer.kind == SealAnswer::Kind::kSeals) {
        TfrmYZ dialog(answer.seals, parent, answer.shown);
        dialog.exec();
        return dialog.TrustChanged();
    }
    const bool information = answer.kind == SealAnswer::Kind::kInformation;
    QMessageBox box(information ? QMessageBox::Information : QMessageBox::Warning,
                    QStringLiteral("验章"), Q(answer.message), QMessageBox::Ok, parent);
    box.setObjectName(information ? "sealInformation" : "sealFailure");
    box.setTextFormat(Qt::PlainText);  // the reason quotes the service's text
    box.exec();
    return false;
}
