// An edit box for money amounts: digits grouped with commas and two decimals
// ("1,234.50"), reformatted when editing ends. Text that is not an amount is
// kept as typed and marked, so nothing the user typed is silently lost.
#pragma once

#include <QLineEdit>
#include <string>

class MoneyEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit MoneyEdit(QWidget* parent = nullptr);

    // Shows `amount` (plain or grouped) in the grouped form.
    void SetAmount(const std::string& amount);
    // The amount as plain digits ("1234.50"); "" when the text is not an amount.
    std::string Amount() const;
    // Whether the text is an amount (an empty text is not).
    bool Valid() const;

  private:
    void Reformat();
};
