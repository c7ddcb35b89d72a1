/*
 * Builds the invoice sheet dialog. It starts with a checkable list of the open files, all checked,
 * to which more files can be added, plus a choice of two or four per sheet and a summary option.
 * Each of the preview, print and save-PDF buttons records its Output and accepts the dialog. After
 * exec, callers read Chosen for the button and Request for the checked files and options.
 */
#include "TfrmSheet.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TfrmSheet::TfrmSheet(const std::vector<std::string>& openFiles, QWidget* parent)
    : QDialog(parent),
      m_files(new QListWidget(this)),
      m_summary(new QCheckBox(QStringLiteral("首页列出发票汇总"), this)),
      m_four(new QRadioButton(QStringLiteral("每张4份（小票）"), this)) {
    setObjectName("frmSheet");
    setWindowTitle(QStringLiteral("打印发票单"));
    auto* two = new QRadioButton(QStringLiteral("每张2份"), this);
    // Two per sheet is the default. Both radio buttons share this dialog as parent, so Qt keeps
    // them mutually exclusive.
    two->setChecked(true);
    m_summary->setChecked(true);
    for (const std::string& file : openFiles) AddFile(QString::fromStdString(file), true);

    auto* add = new QPushButton(QStringLiteral("添加文件…"), this);
    connect(add, &QPushButton::clicked, this, &TfrmSheet::AddFiles);
    auto* buttons = new QDialogButtonBox(this);
    AddOutputButton(buttons, QStringLiteral("预览…"), Output::Preview);
    AddOutputButton(buttons, QStringLiteral("打印…"), Output::Print);
    AddOutputButton(buttons, QStringLiteral("保存PDF…"), Output::SavePdf);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* perSheet = new QHBoxLayout;
    perSheet->addWidget(two);
    perSheet->addWidget(m_four);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("A4纸上按实际大小排列，可沿虚线裁开："), this));
    layout->addWidget(m_files);
    layout->addWidget(add, 0, Qt::AlignLeft);
    layout->addLayout(perSheet);
    layout->addWidget(m_summary);
    layout->addWidget(buttons);
    resize(520, 380);
}

// The lambda captures the button's own output, so m_output always names the button that accepted
// the dialog. Cancel rejects and leaves m_output at SavePdf.
void TfrmSheet::AddOutputButton(QDialogButtonBox* buttons, const QString& text, Output output) {
    QPushButton* button = buttons->addButton(text, QDialogButtonBox::ActionRole);
    connect(button, &QPushButton::clicked, this, [this, output] {
        m_output = output;
        accept();
    });
}

void TfrmSheet::AddFile(const QString& path, bool checked) {
    auto* item = new QListWidgetItem(path, m_files);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// Chosen paths are appended as checked rows, without comparing them against rows already listed. A
// cancelled dialog returns an empty list and adds nothing.
void TfrmSheet::AddFiles() {
    const QStringList chosen = QFileDialog::getOpenFileNames(
        this, QStringLiteral("添加发票"), {}, QStringLiteral("发票文件 (*.ofd *.OFD *.pdf *.PDF)"));
    for (const QString& path : chosen) AddFile(path, true);
}

// Unchecked rows are left out, and the files keep their list order. For example, with three rows
// of which the second is unchecked, files holds the first and third.
SheetRequest TfrmSheet::Request() const {
    SheetRequest request;
    for (int i = 0; i < m_files->count(); ++i)
        if (m_files->item(i)->checkState() == Qt::Checked)
            request.files.push_back(m_files->item(i)->text().toStdString());
    request.perSheet = m_four->isChecked() ? 4 : 2;
    request.summary = m_summary->isChecked();
    return request;
}
