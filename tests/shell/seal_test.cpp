// "验证" on a page: the seal dialog and the certificate dialog against the real
// service's seal checks.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "OfdPackage.h"
#include "ReaderEvents.h"
#include "ShellFixture.h"
#include "TestData.h"
#include "TestZip.h"
#include "TfrmCert.h"
#include "TfrmYZ.h"

using namespace shelltest;

namespace {

// Runs `inspect` on the next modal dialog of type T, then closes it.
template <typename T>
class WhenShown : public QObject {
  public:
    explicit WhenShown(std::function<void(T&)> inspect) : m_inspect(std::move(inspect)) {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!dialog) return;
            m_poll.stop();
            m_inspect(*dialog);
            seen = true;
            dialog->accept();
        });
        m_poll.start(20);
    }
    bool seen = false;

  private:
    std::function<void(T&)> m_inspect;
    QTimer m_poll;
};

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
        // Each "点击查看" opens the certificate with its eight rows.
        for (const char* button : {"Button3", "Button2"}) {
            WhenShown<TfrmCert> cert([&](TfrmCert& c) {
                QTableWidget* rows = c.Rows();
                ASSERT_EQ(rows->rowCount(), 8);
                EXPECT_EQ(rows->item(0, 0)->text(), "版本");
                EXPECT_TRUE(rows->item(0, 1)->text().startsWith("V"));
                EXPECT_EQ(rows->item(7, 0)->text(), "公钥");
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
}

TEST_F(ReaderTest, VerifyWithoutAnOpenTabDoesNothing) {
    reader_events::Post(m_window.get(), reader_events::WM_SEALVERIFY);
    QTest::qWait(300);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
