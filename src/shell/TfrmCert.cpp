#include "TfrmCert.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "TrustConfirm.h"
#include "seal/SealDialog.h"
#include "seal/TrustStore.h"
#include "support/TrustFolders.h"

TfrmCert::TfrmCert(const CREATORCERT& cert, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("证书信息"));
    setFixedSize(441, 478);

    const auto rows = CertificateRows(cert);
    m_lvTitleList = new QTableWidget(static_cast<int>(rows.size()), 2, this);
    m_lvTitleList->setObjectName("lvTitleList");
    m_lvTitleList->setHorizontalHeaderLabels({QStringLiteral("字段"), QStringLiteral("值")});
    m_lvTitleList->verticalHeader()->hide();
    m_lvTitleList->verticalHeader()->setDefaultSectionSize(30);
    m_lvTitleList->setColumnWidth(0, 120);
    m_lvTitleList->setColumnWidth(1, 300);
    m_lvTitleList->setShowGrid(true);
    m_lvTitleList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lvTitleList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lvTitleList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        m_lvTitleList->setItem(i, 0, new QTableWidgetItem(QString::fromStdString(rows[i].first)));
        m_lvTitleList->setItem(i, 1, new QTableWidgetItem(QString::fromStdString(rows[i].second)));
    }

    m_mminfo = new QPlainTextEdit(this);
    m_mminfo->setObjectName("mminfo");
    m_mminfo->setReadOnly(true);
    m_mminfo->setLineWrapMode(QPlainTextEdit::NoWrap);  // both scroll bars when needed
    connect(m_lvTitleList, &QTableWidget::cellClicked, this,
            [this](int row, int) { m_mminfo->setPlainText(m_lvTitleList->item(row, 1)->text()); });

    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName("Button1");
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    m_root = CertificateFromBase64(cert.rootCertificate);
    if (!m_root.empty()) {
        m_trust = new QPushButton(QStringLiteral("信任此根证书…"), this);
        m_trust->setObjectName("btnTrustRoot");
        connect(m_trust, &QPushButton::clicked, this, &TfrmCert::TrustClick);
        buttons->addWidget(m_trust);
        const std::optional<CertificateSummary> root = DescribeCertificate(m_root);
        if (root &&
            IsTrustAnchor(ListTrustAnchors(TrustFolders(), UserTrustFolder()), root->sha256))
            ShowTrusted();
    }
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_lvTitleList, 3);
    layout->addWidget(m_mminfo, 2);
    layout->addLayout(buttons);
}

void TfrmCert::TrustClick() {
    if (!TrustCertificate(m_root, this)) return;
    m_trustChanged = true;
    ShowTrusted();
}

void TfrmCert::ShowTrusted() {
    m_trust->setText(QStringLiteral("已信任此根证书"));
    m_trust->setEnabled(false);
}
