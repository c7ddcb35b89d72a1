#include "workers/Loaders.h"

#include "tabs/History.h"
#include "tabs/PageImages.h"
#include "tabs/TabSeal.h"
#include "view/PageCommands.h"
#include "workers/MainThread.h"
#include "workers/Workers.h"

void Loaders::BrowserCreated(const __TabData& last, int zoomIndex) {
    m_workers.Start("LoadTabSvgThread", [this, zoomIndex] {
        m_main.Send([this, zoomIndex] { m_view.SetTabZoom(zoomIndex); });
    });
    m_workers.Start("FillTabPNGThread", [this, key = last.tabKey] {
        std::string error;
        FillTabPNG(m_registry, m_source, key, error);
    });
    m_workers.Start("FillTabYZThread",
                    [this, key = last.tabKey, md5 = last.ofdMd5, path = last.fileFullName] {
                        std::string error;
                        try {
                            FillTabYZ(m_registry, m_source, key, md5, error);
                        } catch (...) {
                            // The history records the opening whatever the seal refresh did.
                            m_history.AddRecentFile(path);
                            throw;
                        }
                        m_history.AddRecentFile(path);
                    });
}

void Loaders::FillPageImagesThen(const std::string& tabKey, std::function<void()> done) {
    m_workers.Start("FillTabPNG2Thread", [this, tabKey, done = std::move(done)] {
        std::string error;
        try {
            FillTabPNG(m_registry, m_source, tabKey, error);
        } catch (...) {
            m_main.Send(done);  // the waiting box must never stay open
            throw;
        }
        m_main.Send(done);
    });
}
