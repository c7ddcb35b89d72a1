// The money edit and the image button: no window places them yet.
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "ImageButton.h"
#include "MoneyEdit.h"

TEST(MoneyEdit, ShowsGroupedAmountsAndKeepsWhatIsNotOne) {
    MoneyEdit edit;
    edit.SetAmount("4449");
    EXPECT_EQ(edit.text(), "4,449.00");
    EXPECT_EQ(edit.Amount(), "4449.00");
    edit.show();
    edit.setFocus();
    edit.clear();
    QTest::keyClicks(&edit, "1234567.891");
    QTest::keyClick(&edit, Qt::Key_Return);  // editing ends
    EXPECT_EQ(edit.text(), "1,234,567.89");
    EXPECT_TRUE(edit.Valid());
    // Letters never get in; a broken grouping stays as typed and is not an amount.
    edit.clear();
    QTest::keyClicks(&edit, "12a,34");
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(edit.text(), "12,34");
    EXPECT_FALSE(edit.Valid());
    EXPECT_EQ(edit.Amount(), "");
}

TEST(ImageButton, DrawsTheBackgroundOfItsStateAndClicks) {
    auto solid = [](QColor c) {
        QPixmap p(60, 40);
        p.fill(c);
        return p;
    };
    ImageButton button;
    button.resize(60, 40);
    button.SetBackground(solid(Qt::blue));
    button.SetHoverImage(solid(Qt::green));
    button.SetPressedImage(solid(Qt::red));
    auto corner = [&] { return button.grab().toImage().pixelColor(2, 2); };
    EXPECT_EQ(corner(), QColor(Qt::blue));
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_EQ(corner(), QColor(Qt::green));
    button.setDown(true);
    EXPECT_EQ(corner(), QColor(Qt::red));
    button.setDown(false);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    EXPECT_EQ(corner(), QColor(Qt::blue));

    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}
