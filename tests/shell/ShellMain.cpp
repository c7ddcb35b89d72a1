// The GUI tests' entry point: one QApplication for every test, as the reader
// has one; the page scheme is registered before it and Qt's own texts are
// Chinese, as in the reader.
#include <gtest/gtest.h>

#include <QApplication>

#include "PageProfile.h"
#include "Translations.h"

int main(int argc, char** argv) {
    PageProfile::RegisterScheme();
    QApplication app(argc, argv);
    InstallQtTranslations(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
