#include "InvoicePanel.h"

#include <QApplication>
#include <QClipboard>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTableWidget>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "MoneyEdit.h"
#include "QtText.h"

namespace {

// Tool tips take markup when a text looks like it; invoice texts come from the
// document and are shown as the characters they are.
QString PlainTip(const QString& text) {
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

}  // namespace

InvoicePanel::InvoicePanel(QWidget* parent) : QWidget(parent) {
    setObjectName("invoicePanel");
    auto* layout = new QVBoxLayout(this);
    m_message = new QLabel(this);
    m_message->setObjectName("invoiceMessage");
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    layout->addWidget(m_message);
    m_heading = new QLabel(this);
    m_heading->setObjectName("voucherHeading");
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setStyleSheet(QStringLiteral("font-weight: bold;"));
    layout->addWidget(m_heading);
    m_source = new QLabel(this);
    m_source->setTextFormat(Qt::PlainText);
    m_source->setWordWrap(true);
    layout->addWidget(m_source);

    m_fieldsBox = new QWidget;
    m_fields = new QFormLayout(m_fieldsBox);
    m_fields->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(m_fieldsBox);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll, 3);

    m_items = new QTableWidget(0, static_cast<int>(kItemColumns.size()), this);
    m_items->setObjectName("invoiceItems");
    QStringList headers;
    for (const std::string& column : kItemColumns) headers << Q(column);
    m_items->setHorizontalHeaderLabels(headers);
    m_items->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_items->verticalHeader()->hide();
    m_items->setToolTip(QStringLiteral("单击复制"));
    connect(m_items, &QTableWidget::cellClicked, this, [this](int row, int column) {
        if (QTableWidgetItem* item = m_items->item(row, column)) Copy(item->text());
    });
    layout->addWidget(m_items, 2);
    ShowNothing();
}

void InvoicePanel::ShowMessageOnly(const QString& text) {
    m_message->setText(text);
    m_message->setStyleSheet({});  // a warning of the document shown before stays with it
    m_message->setVisible(!text.isEmpty());
    m_heading->hide();
    m_source->hide();
    while (m_fields->rowCount() > 0) m_fields->removeRow(0);
    m_fieldsBox->hide();
    m_items->setRowCount(0);
    m_items->hide();
}

void InvoicePanel::ShowNothing() {
    ShowMessageOnly(QStringLiteral("请先打开ofd文件"));
}

void InvoicePanel::Show(const std::string& invoiceText, const std::string& error) {
    const InvoiceReading reading = ReadInvoiceText(invoiceText);
    if (reading.state != InvoiceState::Read) {
        const bool failed = reading.state == InvoiceState::Unknown && !error.empty();
        ShowMessageOnly(failed ? QStringLiteral("发票信息获取失败：") + Q(error)
                               : Q(InvoiceStateMessage(reading.state)));
        return;
    }
    ShowMessageOnly({});
    const InvoiceData& data = reading.data;
    bool warning = false;
    if (const std::string notice = InvoiceNotice(data, warning); !notice.empty()) {
        m_message->setText(Q(notice));
        m_message->setStyleSheet(warning ? QStringLiteral("color: #d00000;") : QString());
        m_message->show();
    }
    const std::string heading = VoucherHeading(data);
    m_heading->setText(Q(heading));
    m_heading->setVisible(!heading.empty());
    m_source->setText(QStringLiteral("数据来源：") + Q(InvoiceSource(data)));
    m_source->show();
    for (const InvoiceField& field : PanelFields(data)) AddRow(field);
    m_fieldsBox->show();
    const PanelTable table = PanelRows(data);
    QStringList headers;
    for (const std::string& column : table.columns) headers << Q(column);
    m_items->setColumnCount(headers.size());
    m_items->setHorizontalHeaderLabels(headers);
    m_items->setRowCount(static_cast<int>(table.rows.size()));
    for (int row = 0; row < static_cast<int>(table.rows.size()); ++row)
        for (int column = 0; column < static_cast<int>(table.rows[row].size()); ++column)
            m_items->setItem(row, column, new QTableWidgetItem(Q(table.rows[row][column])));
    m_items->resizeColumnsToContents();
    m_items->setVisible(!table.rows.empty());
}

void InvoicePanel::AddRow(const InvoiceField& field) {
    auto* row = new QWidget(m_fieldsBox);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLineEdit* value = nullptr;
    if (field.money) {
        auto* money = new MoneyEdit(row);
        money->SetAmount(field.value);
        value = money;
    } else {
        value = new QLineEdit(Q(field.value), row);
    }
    value->setObjectName(QString::fromUtf8(field.element));
    value->setReadOnly(true);
    value->setCursorPosition(0);
    if (field.disagree || field.qrDisagree) {
        value->setStyleSheet(QStringLiteral("background: #ffe0e0;"));
        value->setToolTip(PlainTip(Q(FieldDisagreement(field))));
    }
    auto* copy = new QToolButton(row);
    copy->setText(QStringLiteral("复制"));
    copy->setToolTip(QStringLiteral("复制到剪贴板"));
    const QString plain = Q(field.value);
    connect(copy, &QToolButton::clicked, this, [this, plain] { Copy(plain); });
    layout->addWidget(value, 1);
    layout->addWidget(copy);
    m_fields->addRow(Q(field.label), row);
}

QString InvoicePanel::Value(const QString& caption) const {
    for (int i = 0; i < m_fields->rowCount(); ++i) {
        auto* label = qobject_cast<QLabel*>(m_fields->itemAt(i, QFormLayout::LabelRole)->widget());
        if (!label || label->text() != caption) continue;
        QWidget* row = m_fields->itemAt(i, QFormLayout::FieldRole)->widget();
        if (auto* edit = row->findChild<QLineEdit*>()) return edit->text();
    }
    return {};
}

void InvoicePanel::Copy(const QString& value) {
    QApplication::clipboard()->setText(value);
    QToolTip::showText(QCursor::pos(), PlainTip(QStringLiteral("已复制：") + value), this);
    emit Copied(value);
}
