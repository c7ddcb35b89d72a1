// "验证" on a page: the seal dialog and the certificate dialog against the real
// service's seal checks.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <atomic>

#include "FakeService.h"
#include "OfdPackage.h"
#include "OfdServer.h"
#include "ReaderEvents.h"
#include "ShellFixture.h"
#include "TestData.h"
#include "TestZip.h"
#include "TfrmCert.h"
#include "TfrmYZ.h"

using namespace shelltest;

namespace {

// The sample with one byte of its first page's content changed after sealing.
std::string WithPageByteChanged(const std::string& folder) {
    const std::string original = testdata::Read("invoice-5pages-sealed.ofd");
    auto package = ofd::Package::Open(original);
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& name : package->Names()) {
        std::string bytes(*package->Read(name));
        if (name == "Doc_0/Pages/Page_0/Content.xml") {
            const auto digit = bytes.find_first_of("123456789", bytes.find("Boundary"));
            bytes[digit] = bytes[digit] == '9' ? '8' : bytes[digit] + 1;
        }
        files.emplace_back(name, bytes);
    }
    const std::string path = folder + "changed.ofd";
    coretest::WriteFile(path, ofdtest::MakeZip(files));
    return path;
}

QString Text(QWidget& dialog, const char* label) {
    return dialog.findChild<QLabel*>(label)->text();
}

}  // namespace

TEST_F(ReaderTest, VerifyShowsTheRealSealAndItsCertificates) {
    Open(testdata::Path("invoice-5pages-sealed.ofd").string());
    bool certificateShown = false;
    WhenShown<TfrmYZ> check([&](TfrmYZ& dialog) {
        EXPECT_EQ(dialog.Verdict()->text(), "签章验证成功！");
        EXPECT_EQ(dialog.Verdict()->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        EXPECT_TRUE(dialog.findChild<QLabel*>("lbltips")->isVisibleTo(&dialog));
        EXPECT_FALSE(dialog.Reason()->isVisibleTo(&dialog));
        EXPECT_EQ(dialog.DetailLine()->text(), "签章验证成功以下是详细信息");
        EXPECT_FALSE(Text(dialog, "lblyzname").isEmpty());
        EXPECT_EQ(Text(dialog, "lblsealName"), "印章名称:" + Text(dialog, "lblyzname"));
        EXPECT_TRUE(Text(dialog, "lblsignTime").startsWith("签章日期:20"));
        EXPECT_TRUE(Text(dialog, "lblcreatorCert").startsWith("有效起止:20"));
        EXPECT_EQ(Text(dialog, "lblsealSignOid"), "签名算法标识:SM2 / SM3");
        // Trust and validity, each in words on a line of its own (no trust
        // anchor on a test machine).
        EXPECT_TRUE(dialog.Trust()->isVisibleTo(&dialog));
        EXPECT_EQ(dialog.Trust()->text(), "证书未验证：没有可信根证书");
        EXPECT_TRUE(dialog.CertValidity()->isVisibleTo(&dialog));
        EXPECT_TRUE(dialog.CertValidity()->text().startsWith("签名时证书在有效期内"))
            << dialog.CertValidity()->text().toStdString();
        // Each "点击查看" opens the certificate with its eight rows.
        for (const char* button : {"Button3", "Button2"}) {
            WhenShown<TfrmCert> cert([&](TfrmCert& c) {
                QTableWidget* rows = c.Rows();
                ASSERT_EQ(rows->rowCount(), 8);
                EXPECT_EQ(rows->item(0, 0)->text(), "版本");
                EXPECT_TRUE(rows->item(0, 1)->text().startsWith("V"));
                EXPECT_EQ(rows->item(7, 0)->text(), "公钥");
                EXPECT_EQ(rows->item(2, 1)->text(), "SM2 / SM3");  // named, not an OID
                EXPECT_FALSE(rows->item(3, 1)->text().isEmpty());  // the issuer
                emit rows->cellClicked(7, 0);
                EXPECT_EQ(c.Info()->toPlainText(), rows->item(7, 1)->text());
                EXPECT_GT(c.Info()->toPlainText().size(), 60);  // the whole key
                certificateShown = true;
            });
            dialog.findChild<QPushButton*>(button)->click();
            EXPECT_TRUE(cert.seen) << button;
        }
    });
    reader_events::Post(m_window.get(), reader_events::WM_SEALVERIFY);
    ASSERT_TRUE(WaitFor([&] { return check.seen; }));
    EXPECT_TRUE(certificateShown);
}

TEST_F(ReaderTest, AChangedPageFailsTheSealAndSaysWhichFile) {
    Open(WithPageByteChanged(m_tmp.Folder()));
    WhenShown<TfrmYZ> check([&](TfrmYZ& dialog) {
        EXPECT_EQ(dialog.Verdict()->text(), "签章验证失败！");
        EXPECT_EQ(dialog.Verdict()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        EXPECT_FALSE(dialog.findChild<QLabel*>("lbltips")->isVisibleTo(&dialog));
        EXPECT_EQ(dialog.DetailLine()->text(), "签章验证失败以下是详细信息");
        EXPECT_TRUE(dialog.Reason()->isVisibleTo(&dialog));
        EXPECT_TRUE(dialog.Reason()->text().contains("Doc_0/Pages/Page_0/Content.xml"))
            << dialog.Reason()->text().toStdString();
    });
    reader_events::Post(m_window.get(), reader_events::WM_SEALVERIFY);
    ASSERT_TRUE(WaitFor([&] { return check.seen; }));
}

TEST_F(ReaderTest, SeveralSealsAreChosenFromTheFirstShownFirst) {
    __SEAL_INFO first, second;
    first.sealName = "合同专用章";
    first.docVerified = second.docVerified = "true";
    second.sealName = "发票专用章";
    second.ownerCertificateList[1].subject = "CN=1";
    TfrmYZ dialog({first, second});
    ASSERT_NE(dialog.SealChoice(), nullptr);
    EXPECT_EQ(dialog.SealChoice()->count(), 2);
    EXPECT_EQ(Text(dialog, "lblyzname"), "合同专用章");
    EXPECT_EQ(dialog.OwnerCertificates()->count(), 0);
    dialog.SealChoice()->setCurrentIndex(1);
    EXPECT_EQ(Text(dialog, "lblyzname"), "发票专用章");
    EXPECT_EQ(dialog.OwnerCertificates()->currentText(), "证书1");
    EXPECT_EQ(TfrmYZ({first}).SealChoice(), nullptr);
    // Opened at a seal (a click on its stamp, its bar's "查看详情").
    TfrmYZ atSecond({first, second}, nullptr, 1);
    EXPECT_EQ(atSecond.SealChoice()->currentIndex(), 1);
    EXPECT_EQ(Text(atSecond, "lblyzname"), "发票专用章");
    EXPECT_EQ(atSecond.Shown().sealName, "发票专用章");
}

namespace {

// The real service's actions behind a front of the tests' own that counts the
// seal requests; with `sealFails` it answers them as a failing server (HTTP 500).
class CountingService {
  public:
    explicit CountingService(bool sealFails = false)
        : m_front([this, sealFails](const Recorded& r) {
              const bool seal = r.RequestXml().value_or("").find("<ACTION>OFDSignSeal</ACTION>") !=
                                std::string::npos;
              if (seal) ++m_sealRequests;
              if (seal && sealFails) return Reply{500, "down"};
              return Reply{200, r.path == "/rlx-ofdservice/OFDService"
                                    ? ofd::server::HandleModuleBody(r.body)
                                    : ofd::server::HandleRelayBody(r.body)};
          }) {}
    std::string Base() const { return m_front.Base(); }
    int SealRequests() const { return m_sealRequests; }

  private:
    std::atomic<int> m_sealRequests{0};
    FakeService m_front;
};

QString VerdictLine(TfrmMain& window) {
    return window.findChild<QLabel*>("sealVerdict")->text();
}

}  // namespace

TEST_F(ReaderTest, VerifyOnAnUnsealedDocumentSaysSoAndAsksOnce) {
    CountingService service;
    StartReader(service.Base());
    Open(testdata::Path("hello.ofd").string());
    ASSERT_TRUE(WaitFor([&] { return VerdictLine(*m_window) == "无电子签章"; }))
        << VerdictLine(*m_window).toStdString();
    // From the toolbar, then from the 文件 menu: information, no seal dialog.
    QAction* menuEntry = nullptr;
    for (QAction* a : m_window->menuBar()->actions().first()->menu()->actions())
        if (a->text() == "验证") menuEntry = a;
    ASSERT_NE(menuEntry, nullptr);
    for (const std::function<void()>& verify : std::vector<std::function<void()>>{
             [&] { m_window->findChild<QToolButton*>("BtnVerify")->click(); },
             [&] { menuEntry->trigger(); }}) {
        WhenShown<QMessageBox> info([](QMessageBox& box) {
            EXPECT_EQ(box.text(), "本文档没有电子签章。");
            EXPECT_EQ(box.icon(), QMessageBox::Information);
        });
        verify();
        ASSERT_TRUE(WaitFor([&] { return info.seen; }));
    }
    EXPECT_EQ(service.SealRequests(), 1);
}

TEST_F(ReaderTest, TheVerdictLineFollowsTheActiveTab) {
    Open(testdata::Path("invoice-5pages-sealed.ofd").string());
    ASSERT_TRUE(WaitFor([&] { return VerdictLine(*m_window).startsWith("签章有效 · 证书未验证"); }))
        << VerdictLine(*m_window).toStdString();
    Open(testdata::Path("hello.ofd").string());
    ASSERT_TRUE(WaitFor([&] { return VerdictLine(*m_window) == "无电子签章"; }));
    m_window->TabControl()->setCurrentIndex(0);
    EXPECT_TRUE(VerdictLine(*m_window).startsWith("签章有效 · 证书未验证"));
}

// A seal that could not be asked about is no failed seal: the window says the
// service could not be reached.
TEST_F(ReaderTest, AServiceThatIsDownIsNamedAsSuch) {
    auto service = std::make_unique<CountingService>(true);
    StartReader(service->Base());
    Open(testdata::Path("invoice-5pages-sealed.ofd").string());
    ASSERT_TRUE(WaitFor([&] { return VerdictLine(*m_window) == "签章未验证：验章出错"; }))
        << VerdictLine(*m_window).toStdString();
    service.reset();  // nothing listens there any more
    WhenShown<QMessageBox> down([](QMessageBox& box) {
        EXPECT_TRUE(box.text().startsWith("无法连接OFD服务")) << box.text().toStdString();
        EXPECT_EQ(box.icon(), QMessageBox::Warning);
    });
    WhenShown<TfrmYZ> noDialog([](TfrmYZ&) { ADD_FAILURE() << "a seal dialog for no answer"; });
    m_window->findChild<QToolButton*>("BtnVerify")->click();
    ASSERT_TRUE(WaitFor([&] { return down.seen; }));
    EXPECT_EQ(VerdictLine(*m_window), "签章未验证：无法连接OFD服务");
}

TEST_F(ReaderTest, VerifyWithoutAnOpenTabDoesNothing) {
    reader_events::Post(m_window.get(), reader_events::WM_SEALVERIFY);
    QTest::qWait(300);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
