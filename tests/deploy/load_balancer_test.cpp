// The reader's service client through nginx, configured as deploy/ ships it, in
// front of two real ofdservice instances: every transport gets the very answers
// an instance gives directly, documents of several MB pass, requests spread
// over the instances, and an instance that dies is passed over.
#include <map>
#include <random>

#include "LoadBalancer.h"
#include "OfdPackage.h"
#include "ServiceFixture.h"
#include "TestData.h"
#include "TestZip.h"
#include "service/Brthirdinvoice.h"
#include "support/Aeslib.h"
#include "support/Base64.h"
#include "support/Xmlex.h"

namespace {

// invoice.ofd with an attachment of `size` random bytes that no compression
// shrinks: a document of several MB that the service still converts, as one
// page.
std::string InvoiceWithAttachment(std::size_t size) {
    auto package = ofd::Package::Open(testdata::Read("invoice.ofd"));
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& name : package->Names()) files.emplace_back(name, *package->Read(name));
    std::mt19937 random(7);
    std::string noise(size, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    files.emplace_back("Doc_0/Attachs/scan.bin", noise);
    return ofdtest::MakeZip(files);
}

std::string TransportName(int mode) {
    return mode == 0 ? "relay" : mode == 1 ? "httplib" : "httpcurl";
}

// What the client made of one document: the decrypted pages, the page images
// and the seal data, each with its operation's result.
struct Answers {
    std::vector<int> results;
    std::vector<std::string> texts;
    bool operator==(const Answers&) const = default;
};

// The page texts of a page list, SVG pages decrypted (their ciphertext differs
// with every answer).
std::string PageTexts(const std::string& list, const char* kind, CAESLib& aes) {
    std::string out;
    XmlEX doc(list);
    xmlNodePtr pages = XmlEX::Child(doc.Find("ofd"), kind);
    for (xmlNodePtr n = pages ? XmlEX::FirstElement(pages->children) : nullptr; n;
         n = XmlEX::NextElement(n))
        out += (std::string(kind) == "svg" ? aes.aes_decodebase64(XmlEX::Text(n), kPageKey)
                                           : XmlEX::Text(n)) +
               "\n";
    return out;
}

// Two instances behind nginx, the scratch folder of ServiceTest holding their
// output and logs.
class LoadBalancerTest : public ServiceTest {
  protected:
    void SetUp() override {
        ServiceTest::SetUp();
        Install({"httplib.so", "httpcurl.so"});
        m_cluster = std::make_unique<deploy::Cluster>(m_tmp / "cluster", 2);
    }
    void TearDown() override {
        m_cluster.reset();
        ServiceTest::TearDown();
    }

    // The client's answers for `document` from the service at `url` over
    // transport `mode`: SVG pages, seal data, and the page images if asked.
    Answers Ask(int mode, const std::string& url, const std::string& document, bool images) {
        Env(mode, url, std::chrono::milliseconds(120000));
        const std::string base64 = Base64Encode(document);
        Answers answers;
        auto record = [&](int rc, std::string text, const std::string& error) {
            answers.results.push_back(rc);
            answers.texts.push_back(rc == 0 ? std::move(text) : error);
        };
        std::string list;
        BrThirdInvoice svg(*m_env);
        int rc = svg.ParseOFDSvg(base64, list);
        record(rc, PageTexts(list, "svg", m_aes), svg.ErrorMessage);
        if (images) {
            BrThirdInvoice png(*m_env);
            list.clear();
            rc = png.ParseOFDPng(base64, list);
            record(rc, PageTexts(list, "png", m_aes), png.ErrorMessage);
        }
        BrThirdInvoice seal(*m_env);
        std::string sealText;
        rc = seal.ParseOFDYZ(base64, sealText);
        record(rc, sealText, seal.ErrorMessage);
        return answers;
    }

    std::unique_ptr<deploy::Cluster> m_cluster;
};

class ThroughNginx : public LoadBalancerTest, public ::testing::WithParamInterface<int> {};

TEST_P(ThroughNginx, AnswersAsAnInstanceDoesDirectly) {
    struct Case {
        const char* name;
        std::string document;
        bool images;                     // page images too: an answer of MBs
        std::vector<int> directResults;  // SVG, [images,] seal
    };
    for (const Case& c :
         {Case{"sealed, five pages", testdata::Read("invoice-5pages-sealed.ofd"), false, {0, 0}},
          Case{"6 MB, no seal", InvoiceWithAttachment(6u << 20), true, {0, 0, 0}}}) {
        SCOPED_TRACE(c.name);
        const Answers direct = Ask(GetParam(), m_cluster->services[0].Url(), c.document, c.images);
        ASSERT_EQ(direct.results, c.directResults) << ::testing::PrintToString(direct.texts);
        const Answers balanced = Ask(GetParam(), m_cluster->nginx->Url(), c.document, c.images);
        EXPECT_EQ(balanced.results, direct.results);
        // Compared whole, printed short: the texts run to MBs.
        for (std::size_t i = 0; i < direct.texts.size() && i < balanced.texts.size(); ++i)
            EXPECT_TRUE(balanced.texts[i] == direct.texts[i])
                << "answer " << i << ": " << balanced.texts[i].substr(0, 200) << "\n"
                << m_cluster->nginx->ErrorLog();
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, ThroughNginx, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return TransportName(info.param); });

TEST_F(LoadBalancerTest, SpreadsRequestsOverTheInstances) {
    Env(2, m_cluster->nginx->Url());
    const std::string document = Base64Encode(testdata::Read("invoice.ofd"));
    for (int i = 0; i < 6; ++i) {
        BrThirdInvoice op(*m_env);
        std::string pages;
        ASSERT_EQ(op.ParseOFDSvg(document, pages), 0) << op.ErrorMessage;
    }
    std::map<std::string, int> served;
    for (const std::string& upstream : m_cluster->nginx->UpstreamsServed()) ++served[upstream];
    EXPECT_EQ(served.size(), 2u);
    for (const auto& [upstream, count] : served) EXPECT_GE(count, 2) << upstream;
}

TEST_F(LoadBalancerTest, PassesOverAnInstanceThatDied) {
    m_cluster->services[0].process->Kill();
    const std::string survivor = "127.0.0.1:" + std::to_string(m_cluster->services[1].port);
    for (int mode : {0, 1, 2}) {
        Env(mode, m_cluster->nginx->Url());
        for (int i = 0; i < 3; ++i) {
            BrThirdInvoice op(*m_env);
            std::string pages;
            EXPECT_EQ(op.ParseOFDSvg(Base64Encode(testdata::Read("invoice.ofd")), pages), 0)
                << TransportName(mode) << ": " << op.ErrorMessage;
        }
    }
    const auto served = m_cluster->nginx->UpstreamsServed();
    ASSERT_FALSE(served.empty());
    EXPECT_EQ(served.back(), survivor);
}

}  // namespace
