// The trust folders as the program reads them: `ofdservice invoices` and
// `convert` over invoices sealed under the tests' own authority, with no
// anchor anywhere, with the signers' root in --trust DIR, and in the user's
// own folder.
#include "OfdPackage.h"
#include "SealFixture.h"
#include "TestCa.h"
#include "TestData.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>

namespace {

using namespace sealtest;
namespace fs = std::filesystem;

// The sample invoice (unsealed as shipped), sealed by `signer` for `maker`.
std::string SealedInvoice(const catest::Issued& signer, const catest::Issued& maker) {
    auto package = ofd::Package::Open(testdata::Read("invoice.ofd"));
    Files files;
    for (const std::string& name : package->Names())
        files[name] = std::string(*package->Read(name));
    std::string& ofd = files["OFD.xml"];
    ofd.insert(ofd.find("</ofd:DocBody>"),
               "<ofd:Signatures>Doc_0/Signs/Signatures.xml</ofd:Signatures>");
    Signer s;
    s.signerKey.reset(EVP_PKEY_dup(signer.key.get()));
    s.makerKey.reset(EVP_PKEY_dup(maker.key.get()));
    s.signerCert = signer.Der();
    s.makerCert = maker.Der();
    return Zip(Sealed(files, s));
}

struct ProgramRun {
    int status = -1;
    std::string out;
};

// The program with `args`, its standard output, and HOME and XDG_CONFIG_HOME
// pointing at `config` (so that no folder of the machine's user is read).
ProgramRun Program(const std::string& args, const fs::path& config) {
    const std::string command = "HOME='" + config.string() + "' XDG_CONFIG_HOME='" +
                                config.string() + "' '" + coretest::kProgramDir + "ofdservice' " +
                                args + " 2>/dev/null";
    ProgramRun run;
    FILE* pipe = popen(command.c_str(), "r");
    char buf[4096];
    for (std::size_t n; pipe && (n = fread(buf, 1, sizeof buf, pipe)) > 0;) run.out.append(buf, n);
    const int status = pipe ? pclose(pipe) : -1;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Each CSV line by the file name it starts with.
std::map<std::string, std::string> LinesByFile(const std::string& csv) {
    std::map<std::string, std::string> lines;
    std::size_t at = 0;
    while (at < csv.size()) {
        const std::size_t end = csv.find("\r\n", at);
        const std::string line = csv.substr(at, end - at);
        const std::size_t slash = line.find(".ofd,");
        if (slash != std::string::npos)
            lines[fs::path(line.substr(0, slash + 4)).filename().string()] = line;
        at = end == std::string::npos ? csv.size() : end + 2;
    }
    return lines;
}

TEST(TrustCommand, TheCertificateColumnSaysTrustedOnlyUnderAnAnchor) {
    const auto& ca = catest::Ca();
    coretest::TempFolder tmp;
    const fs::path invoices = tmp.Path() / "invoices", trust = tmp.Path() / "trust";
    const fs::path nobody = tmp.Path() / "nobody", user = tmp.Path() / "user";
    catest::WriteFolder(invoices, {{"genuine.ofd", SealedInvoice(ca.signer, ca.maker)},
                                   {"forged.ofd", SealedInvoice(ca.forged, ca.maker)},
                                   {"plain.ofd", testdata::Read("invoice.ofd")}});
    catest::WriteFolder(trust, {{"root.pem", ca.sm2Root.Pem() + ca.sm2Ca.Pem()}});
    catest::WriteFolder(nobody, {});
    catest::WriteFolder(user / "lqreader" / "trust", {{"ca.cer", ca.sm2Ca.Der()}});
    const std::string csv = (tmp.Path() / "out.csv").string();
    const std::string listed = "invoices '" + invoices.string() + "' --csv '" + csv + "'";

    struct Case {
        const char* name;
        std::string args;
        fs::path config;
        const char* genuine;  // the 证书 field of each row, as it stands in the CSV line
        const char* forged;
    } cases[] = {
        {"no anchor anywhere", listed, nobody, ",未验证：没有可信根证书,",
         ",未验证：没有可信根证书,"},
        {"the root in --trust", listed + " --trust '" + trust.string() + "'", nobody, ",可信,",
         "上签发者的签名无效"},
        {"the CA in the user's folder", listed, user, ",可信,", "上签发者的签名无效"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Program(c.args, c.config).status, 0);
        const auto lines = LinesByFile(coretest::ReadFile(csv));
        ASSERT_EQ(lines.size(), 3u) << coretest::ReadFile(csv);
        EXPECT_NE(lines.at("genuine.ofd").find(std::string(",验证通过") + c.genuine),
                  std::string::npos)
            << lines.at("genuine.ofd");
        EXPECT_NE(lines.at("forged.ofd").find(c.forged), std::string::npos)
            << lines.at("forged.ofd");
        EXPECT_EQ(lines.at("forged.ofd").find(",可信,"), std::string::npos);
        EXPECT_NE(lines.at("plain.ofd").find(",无签章,,"), std::string::npos)
            << lines.at("plain.ofd");
    }

    const ProgramRun convert =
        Program("convert '" + (invoices / "genuine.ofd").string() + "' '" +
                    (tmp.Path() / "pages").string() + "' --trust '" + trust.string() + "'",
                nobody);
    EXPECT_EQ(convert.status, 0);
    EXPECT_NE(convert.out.find("genuine.ofd: 签章验证：验证通过；证书：可信\n"), std::string::npos)
        << convert.out;
    EXPECT_EQ(
        Program(listed + " --trust '" + (tmp.Path() / "missing").string() + "'", nobody).status, 2);
}

}  // namespace
