// "首选项": the zoom step with which documents open, and the parse cache: its
// bound and "清除缓存". "确定" stores the settings in lqread.ini and in
// AppState; tabs already open keep their zoom. A setting that cannot be saved
// is said so, and the dialog stays open.
#pragma once

#include <QDialog>

struct AppState;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

class TfrmSetting : public QDialog {
    Q_OBJECT
  public:
    TfrmSetting(AppState& app, QWidget* parent = nullptr);

    QComboBox* ZoomMode() const { return m_ComboBox2; }
    QSpinBox* CacheLimit() const { return m_cacheLimit; }
    QLabel* CacheUsed() const { return m_cacheUsed; }
    void btnOKClick();
    // "清除缓存": asks, then empties the parse cache.
    void btnClearCacheClick();

  private:
    void ShowCacheUsed();

    AppState& m_app;
    QComboBox* m_ComboBox2;
    QSpinBox* m_cacheLimit;
    QLabel* m_cacheUsed;
};
