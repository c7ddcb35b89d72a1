// "发票信息": the active document's invoice fields beside the page, each value
// copied to the clipboard with one click; amounts in the money edit. A ticket
// or a bank voucher shows its kind and its own fields. A document that is no
// invoice, or whose fields cannot be had, shows a plain message.
#pragma once

#include <QWidget>

#include "invoice/InvoiceData.h"

class QFormLayout;
class QLabel;
class QTableWidget;

class InvoicePanel : public QWidget {
    Q_OBJECT
  public:
    explicit InvoicePanel(QWidget* parent = nullptr);

    // Shows what `invoiceText` holds; `error` is why fetching it failed when it
    // is empty.
    void Show(const std::string& invoiceText, const std::string& error);
    // No document open.
    void ShowNothing();

    QLabel* Message() const { return m_message; }
    QLabel* Heading() const { return m_heading; }
    // The value shown for the field with this caption; "" when not shown.
    QString Value(const QString& caption) const;
    QTableWidget* Items() const { return m_items; }

  signals:
    // A value went to the clipboard.
    void Copied(const QString& value);

  private:
    void ShowMessageOnly(const QString& text);
    void AddRow(const InvoiceField& field);
    void Copy(const QString& value);

    QLabel* m_message;
    QLabel* m_heading;  // a voucher's kind
    QLabel* m_source;
    QWidget* m_fieldsBox;
    QFormLayout* m_fields;
    QTableWidget* m_items;
};
