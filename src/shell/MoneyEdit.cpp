#include "MoneyEdit.h"

#include <QRegularExpressionValidator>

#include "controls/MoneyText.h"

MoneyEdit::MoneyEdit(QWidget* parent) : QLineEdit(parent) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Typing is limited to what can become an amount.
    setValidator(
        new QRegularExpressionValidator(QRegularExpression(R"(-?[0-9,]*\.?[0-9]*)"), this));
    connect(this, &QLineEdit::editingFinished, this, &MoneyEdit::Reformat);
}

void MoneyEdit::SetAmount(const std::string& amount) {
    setText(QString::fromStdString(amount));
    Reformat();
}

std::string MoneyEdit::Amount() const {
    return PlainMoney(text().toStdString()).value_or("");
}

bool MoneyEdit::Valid() const {
    return PlainMoney(text().toStdString()).has_value();
}

void MoneyEdit::Reformat() {
    std::optional<std::string> shown = FormatMoney(text().toStdString());
    if (shown) setText(QString::fromStdString(*shown));
    setStyleSheet(shown ? QString() : QStringLiteral("color: #d00000;"));
}
