// The seal verdict where the clerk looks: the bar across the top of a tab's
// page, the seal dialog from a click on a stamp, and trusting a root from
// the certificate's window, which the service in this process follows
// without a restart.
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <cmath>

#include "ForgedOfd.h"
#include "OfdPackage.h"
#include "SealFixture.h"
#include "SealReader.h"
#include "ShellFixture.h"
#include "TestCa.h"
#include "TestData.h"
#include "TfrmCert.h"
#include "TfrmSetting.h"
#include "TfrmYZ.h"
#include "TrustConfirm.h"
#include "VerdictBar.h"
#include "support/TrustFolders.h"
#include "view/PageView.h"

using namespace shelltest;

namespace {

// Where the test seal's stamp is on the invoice's page (210 × 140 mm, page ID 61).
constexpr double kStampX = 150, kStampY = 85, kStampSize = 38;

// The sample invoice (unsigned as shipped) sealed at run time: the seal made
// by `maker` for `signer`, its stamp a real seal's picture at the box above.
std::string SealedInvoice(const catest::Issued& signer, const catest::Issued& maker) {
    auto package = ofd::Package::Open(testdata::Read("invoice.ofd"));
    sealtest::Files files;
    for (const std::string& name : package->Names())
        files[name] = std::string(*package->Read(name));
    std::string& entry = files["OFD.xml"];
    entry.insert(entry.find("</ofd:DocBody>"),
                 "<ofd:Signatures>Doc_0/Signs/Signatures.xml</ofd:Signatures>");
    sealtest::Signer s;
    s.signerKey.reset(EVP_PKEY_dup(signer.key.get()));
    s.makerKey.reset(EVP_PKEY_dup(maker.key.get()));
    s.signerCert = signer.Der();
    s.makerCert = maker.Der();
    sealtest::SealSpec spec;
    spec.picture = *ofd::ReadSealStamps(*ofd::Package::Open(testdata::Read("seal-v1-2pages.ofd")))
                        .front()
                        .data;
    spec.stampAnnots = "<ofd:StampAnnot ID=\"1\" PageRef=\"61\" Boundary=\"" +
                       std::to_string(kStampX) + " " + std::to_string(kStampY) + " " +
                       std::to_string(kStampSize) + " " + std::to_string(kStampSize) + "\"/>";
    return sealtest::Zip(sealtest::Sealed(files, s, spec));
}

// A signer whose certificate the root issued itself; the root made the seal,
// so the document carries the whole chain up to it.
const catest::Issued& RootIssuedSigner() {
    static const catest::Issued signer =
        catest::Issue(catest::Ca().sm2Root, catest::KeyKind::kSm2,
                      {"测试签章人", "测试开票单位", false, 1577836800, 2524608000, 21});
    return signer;
}

VerdictBar* BarOf(BrowserView* view) {
    return view ? view->parentWidget()->findChild<VerdictBar*>() : nullptr;
}

}  // namespace

class VerdictTest : public ReaderTest {
  protected:
    void TearDown() override {
        ReaderTest::TearDown();
        coretest::fs::remove_all(UserTrustFolder());
    }

    std::string Save(const std::string& name, const std::string& bytes) {
        const std::string file = m_tmp.Folder() + name;
        coretest::WriteFile(file, bytes);
        return file;
    }

    QString VerdictLine() const { return m_window->findChild<QLabel*>("sealVerdict")->text(); }

    // Waits until the tab's seal lookup has put up its bar.
    VerdictBar* ShownBar(BrowserView* view) {
        VerdictBar* bar = BarOf(view);
        EXPECT_TRUE(bar && WaitFor([&] { return bar->isVisible(); })) << "no bar came";
        return bar;
    }

    // The point (x, y) mm of the view's page in the view, once the page is
    // laid out for the view's present size (the bar takes room from it).
    QPoint OnPage(BrowserView* view, double x, double y) {
        const std::string key = view->parentWidget()->objectName().toStdString();
        PageLayout l;
        PagePlacement p;
        EXPECT_TRUE(WaitFor([&] {
            const std::optional<__TabData> record = m_window->Registry().Find(key);
            const std::optional<PageLayout> now =
                record ? CurrentPageLayout(*record, m_window->ViewSize(view)) : std::nullopt;
            if (!now) return false;
            l = *now;
            p = Placement(view);
            return std::abs(p.left - l.left) < 1 && std::abs(p.top - l.top) < 1 &&
                   std::abs(p.width - l.width) < 1;
        }));
        const double u = x * 96 / 25.4 * l.scale, v = y * 96 / 25.4 * l.scale;
        const QPointF turned[] = {{u, v}, {-v, u}, {-u, -v}, {v, -u}};
        const QPointF at = QPointF(l.translateX, l.translateY) + turned[l.quarterTurns % 4] -
                           QPointF(p.scrollX, p.scrollY);
        return at.toPoint();
    }
};

TEST_F(VerdictTest, AChangedDocumentOpensWithTheRedBarAndItsReason) {
    BrowserView* view = Open(Save(
        "forged.ofd", ofdtest::ForgedFivePageInvoice(testdata::Read("invoice-5pages-sealed.ofd"))));
    VerdictBar* bar = ShownBar(view);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->Shown().kind, SealBar::Kind::kAlert);
    const QString text = bar->Text()->text();
    EXPECT_TRUE(text.contains("此文档签名后已被修改，内容不可信")) << text.toStdString();
    EXPECT_TRUE(text.contains("内容未被签名保护。未受签名保护的部分：/OFD.xml（页面内容）"))
        << text.toStdString();
    EXPECT_TRUE(VerdictLine().startsWith("签章无效")) << VerdictLine().toStdString();
    // Across the top of the page view, over its whole width.
    EXPECT_EQ(bar->geometry().bottom() + 1, view->geometry().top());
    EXPECT_EQ(bar->width(), view->width());

    WhenShown<TfrmYZ> details([](TfrmYZ& dialog) {
        EXPECT_EQ(dialog.Verdict()->text(), "签章验证失败！");
        EXPECT_TRUE(dialog.Reason()->text().contains("/OFD.xml"))
            << dialog.Reason()->text().toStdString();
    });
    bar->Details()->click();
    ASSERT_TRUE(WaitFor([&] { return details.seen; }));

    // The bar is its tab's: a document without a seal has none, and the
    // changed one still has its own.
    BrowserView* other = Open(testdata::Path("hello.ofd").string());
    ASSERT_TRUE(WaitFor([&] { return VerdictLine() == "无电子签章"; }));
    EXPECT_FALSE(BarOf(other)->isVisibleTo(other->parentWidget()));
    EXPECT_TRUE(bar->isVisibleTo(view->parentWidget()));
    m_window->TabControl()->setCurrentIndex(0);
    EXPECT_TRUE(bar->isVisible());
}

// The content is as signed, but nobody vouches for the signer: a yellow bar
// that says what that means, and the seal dialog says what to do.
TEST_F(VerdictTest, AnUntracedSignerGivesTheYellowBar) {
    VerdictBar* bar = ShownBar(Open(testdata::Path("invoice-5pages-sealed.ofd").string()));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->Shown().kind, SealBar::Kind::kWarning);
    const QString text = bar->Text()->text();
    EXPECT_TRUE(text.contains("无法确认签章人的身份")) << text.toStdString();
    EXPECT_TRUE(text.contains("签章人的证书没有追溯到您信任的根证书")) << text.toStdString();
    EXPECT_TRUE(VerdictLine().startsWith("签章有效 · 证书未验证"));
    WhenShown<TfrmYZ> details([](TfrmYZ& dialog) {
        EXPECT_TRUE(dialog.TrustAdvice()->isVisibleTo(&dialog));
        EXPECT_EQ(dialog.TrustAdvice()->text(),
                  "签章人的证书没有追溯到您信任的根证书。如果您信任签发机构，可在证书信息中选择"
                  "‘信任此根证书’。");
    });
    bar->Details()->click();
    ASSERT_TRUE(WaitFor([&] { return details.seen; }));
}

// A red stamp on an unsigned page is only a picture, and "验证" says so.
TEST_F(VerdictTest, AStampThatIsOnlyAPictureIsNamedSo) {
    BrowserView* view = Open(testdata::Path("invoice.ofd").string());
    ASSERT_TRUE(WaitFor([&] { return VerdictLine().startsWith("无电子签章"); }));
    EXPECT_FALSE(BarOf(view)->isVisible());
    WhenShown<QMessageBox> info([](QMessageBox& box) {
        EXPECT_EQ(box.text(), "页面上的印章图案不是电子签章，无法验证。");
    });
    m_window->findChild<QToolButton*>("BtnVerify")->click();
    ASSERT_TRUE(WaitFor([&] { return info.seen; }));
}

TEST_F(VerdictTest, ASealTrustedByAnAnchorShowsNoBar) {
    catest::WriteFolder(UserTrustFolder(), {{"root.pem", catest::Ca().sm2Root.Pem()}});
    BrowserView* view =
        Open(Save("sealed.ofd", SealedInvoice(RootIssuedSigner(), catest::Ca().sm2Root)));
    ASSERT_TRUE(WaitFor([&] { return VerdictLine() == "签章有效 · 证书可信"; }))
        << VerdictLine().toStdString();
    EXPECT_FALSE(BarOf(view)->isVisible());
}

// A click on the stamp, zoomed and turned, opens its seal; "信任此根证书…" in
// the signer's certificate makes the next verdict trusted, with nothing
// restarted, and the document opened again keeps it.
TEST_F(VerdictTest, AClickOnTheStampOpensItsSealWhereItsRootCanBeTrusted) {
    const std::string file =
        Save("sealed.ofd", SealedInvoice(RootIssuedSigner(), catest::Ca().sm2Root));
    BrowserView* view = Open(file);
    VerdictBar* bar = ShownBar(view);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->Shown().kind, SealBar::Kind::kWarning);
    ShowsAfter([&] {
        m_window->ZoomList()->setCurrentIndex(8);  // "150%"
        emit m_window->ZoomList()->activated(8);
    });
    ShowsAfter([&] { m_window->findChild<QToolButton*>("RzToolButton2")->click(); });  // "顺时针"

    const std::string root = catest::Ca().sm2Root.Der();
    WhenShown<TfrmYZ> seal([&](TfrmYZ& dialog) {
        EXPECT_EQ(dialog.Shown().sealName, "测试发票专用章");
        WhenShown<TfrmCert> certificate([&](TfrmCert& c) {
            ASSERT_NE(c.TrustButton(), nullptr);
            ASSERT_TRUE(c.TrustButton()->isEnabled());
            WhenShown<TrustConfirm> confirm([&](TrustConfirm& t) {
                EXPECT_EQ(t.Field("subject")->text(), "CN=Test SM2 Root, O=测试根证书机构, C=CN");
                EXPECT_EQ(t.Field("issuer")->text(), t.Field("subject")->text());
                EXPECT_EQ(t.Field("validity")->text(),
                          "2020-01-01 08:00:00 至 2050-01-01 08:00:00");
                EXPECT_EQ(t.Field("sha256")->text().replace('\n', ':').toStdString(),
                          DescribeCertificate(root)->sha256);
                EXPECT_EQ(t.Field("note"), nullptr);  // a root: nothing to warn of
            });
            c.TrustButton()->click();
            EXPECT_TRUE(confirm.seen);
            EXPECT_EQ(c.TrustButton()->text(), "已信任此根证书");
            EXPECT_FALSE(c.TrustButton()->isEnabled());
        });
        dialog.findChild<QPushButton*>("Button2")->click();
        EXPECT_TRUE(certificate.seen);
    });
    const QPoint at = OnPage(view, kStampX + kStampSize / 2, kStampY + kStampSize / 2);
    QTest::mouseClick(view->focusProxy(), Qt::LeftButton, Qt::NoModifier,
                      view->focusProxy()->mapFrom(view, at));
    ASSERT_TRUE(WaitFor([&] { return seal.seen; }));

    EXPECT_EQ(
        CertificatesInFile(UserTrustFolder() + "/" +
                           ListTrustAnchors({UserTrustFolder()}, UserTrustFolder()).at(0).file),
        std::vector<std::string>{root});
    ASSERT_TRUE(WaitFor([&] { return VerdictLine() == "签章有效 · 证书可信"; }))
        << VerdictLine().toStdString();
    EXPECT_FALSE(bar->isVisible());

    m_window->pgreadClose(0);
    Open(file);
    ASSERT_TRUE(WaitFor([&] { return VerdictLine() == "签章有效 · 证书可信"; }))
        << VerdictLine().toStdString();
}

// 首选项 lists the anchors; removing the user's own takes the trust back from
// the open documents at once.
TEST_F(VerdictTest, RemovingTheUsersAnchorInPreferencesAsksTheOpenDocumentsAgain) {
    catest::WriteFolder(UserTrustFolder(), {{"root.pem", catest::Ca().sm2Root.Pem()}});
    BrowserView* view =
        Open(Save("sealed.ofd", SealedInvoice(RootIssuedSigner(), catest::Ca().sm2Root)));
    ASSERT_TRUE(WaitFor([&] { return VerdictLine() == "签章有效 · 证书可信"; }))
        << VerdictLine().toStdString();
    WhenShown<TfrmSetting> preferences([&](TfrmSetting& dialog) {
        QTableWidget* list = dialog.TrustAnchors();
        ASSERT_EQ(list->rowCount(), 1);
        EXPECT_EQ(list->item(0, 0)->text(), "CN=Test SM2 Root, O=测试根证书机构, C=CN");
        EXPECT_EQ(list->item(0, 1)->text().toStdString(),
                  DescribeCertificate(catest::Ca().sm2Root.Der())->sha256);
        EXPECT_EQ(list->item(0, 2)->text(), "您的：" + QString::fromStdString(UserTrustFolder()));
        EXPECT_FALSE(dialog.RemoveTrust()->isEnabled());  // nothing chosen yet
        list->selectRow(0);
        ASSERT_TRUE(dialog.RemoveTrust()->isEnabled());
        WhenShown<QMessageBox> yes([](QMessageBox& box) {
            EXPECT_TRUE(box.text().startsWith("不再信任此证书？"));
            box.button(QMessageBox::Yes)->click();
        });
        dialog.RemoveTrust()->click();
        EXPECT_TRUE(yes.seen);
        EXPECT_EQ(list->rowCount(), 0);
        EXPECT_TRUE(dialog.TrustChanged());
    });
    m_window->N4Click();
    ASSERT_TRUE(preferences.seen);
    ASSERT_TRUE(WaitFor([&] { return VerdictLine() == "签章有效 · 证书未验证"; }))
        << VerdictLine().toStdString();
    VerdictBar* bar = ShownBar(view);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->Shown().kind, SealBar::Kind::kWarning);
}
