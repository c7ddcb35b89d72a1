// "首选项": the zoom step with which documents open, and the parse cache: its
// bound and "清除缓存". "确定" stores the settings in lqread.ini and in
// AppState; tabs already open keep their zoom. A setting that cannot be saved
// is said so, and the dialog stays open. The page "信任的根证书" lists the
// trust anchors (subject, fingerprint, folder), imports a certificate into the
// user's own folder and removes one from there, at once.
#pragma once

#include <QDialog>
#include <vector>

#include "seal/TrustStore.h"

struct AppState;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;

class TfrmSetting : public QDialog {
    Q_OBJECT
  public:
    TfrmSetting(AppState& app, QWidget* parent = nullptr);

    QComboBox* ZoomMode() const { return m_ComboBox2; }
    QSpinBox* CacheLimit() const { return m_cacheLimit; }
    QLabel* CacheUsed() const { return m_cacheUsed; }
    QTableWidget* TrustAnchors() const { return m_trustList; }
    QPushButton* RemoveTrust() const { return m_removeTrust; }
    // The trust anchors changed (a certificate imported or removed).
    bool TrustChanged() const { return m_trustChanged; }
    void btnOKClick();
    // "清除缓存": asks, then empties the parse cache.
    void btnClearCacheClick();
    // "导入证书…": a certificate file, each certificate in it confirmed and trusted.
    void btnImportTrustClick();
    // "删除": asks, then removes the chosen anchor of the user's own folder.
    void btnRemoveTrustClick();

  private:
    void ShowCacheUsed();
    QWidget* TrustPage();
    void ShowTrustAnchors();

    AppState& m_app;
    QComboBox* m_ComboBox2;
    QSpinBox* m_cacheLimit;
    QLabel* m_cacheUsed;
    QTableWidget* m_trustList = nullptr;
    QPushButton* m_removeTrust = nullptr;
    std::vector<TrustAnchorEntry> m_anchors;  // the rows of m_trustList
    bool m_trustChanged = false;
};
