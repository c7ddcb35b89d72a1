// The GUI tests' entry point: one QApplication for every test, as the reader
// has one; the page scheme is registered before it and Qt's own texts are
// Chinese, as in the reader. The user's configuration folder (where the
// reader and the service in this process keep trust anchors) is a folder of
// the run's own, set before any thread starts.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <string>

#include "PageProfile.h"
#include "Translations.h"

int main(int argc, char** argv) {
    std::string config =
        (std::filesystem::temp_directory_path() / "lq_shell_config_XXXXXX").string();
    if (!mkdtemp(config.data())) return 2;
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    PageProfile::RegisterScheme();
    QApplication app(argc, argv);
    InstallQtTranslations(app);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(config, ec);
    return result;
}
