#include "WindowPlace.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

#include "app/AppState.h"
#include "app/Config.h"
#include "support/Ini.h"

namespace {

constexpr const char* kWindowSection = "WINDOW";

}  // namespace

void ShowAtLastPlace(QMainWindow& window, const AppState& app, QSize firstSize) {
    const std::string ini = SettingsFileToRead(app, config::kSettingsFile);
    const QRect last(
        ReadIniInt(ini, kWindowSection, "left", 0), ReadIniInt(ini, kWindowSection, "top", 0),
        ReadIniInt(ini, kWindowSection, "width", 0), ReadIniInt(ini, kWindowSection, "height", 0));
    QScreen* screen = last.isValid() ? QGuiApplication::screenAt(last.center()) : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect room = screen->availableGeometry();
        QRect place(QPoint(), (last.isValid() ? last.size() : firstSize)
                                  .boundedTo(room.size())
                                  .expandedTo(window.minimumSize()));
        if (last.isValid() && room.contains(last.topLeft()))
            place.moveTopLeft(last.topLeft());
        else
            place.moveCenter(room.center());
        window.setGeometry(place);
    }
    if (ReadIniInt(ini, kWindowSection, "maximized", 1) == 1)
        window.showMaximized();
    else
        window.show();
}

void SaveWindowPlace(const QMainWindow& window, const AppState& app) {
    const QRect place =
        window.isMaximized() || window.isFullScreen() ? window.normalGeometry() : window.geometry();
    const std::string ini = SettingsFileToWrite(app, config::kSettingsFile);
    WriteIniInt(ini, kWindowSection, "left", place.x());
    WriteIniInt(ini, kWindowSection, "top", place.y());
    WriteIniInt(ini, kWindowSection, "width", place.width());
    WriteIniInt(ini, kWindowSection, "height", place.height());
    WriteIniInt(ini, kWindowSection, "maximized", window.isMaximized() ? 1 : 0);
}
