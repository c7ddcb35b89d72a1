// Two real reader processes: the second hands its file to the first and ends.
#include <QProcess>
#include <algorithm>

#include "ShellFixture.h"
#include "SingleInstance.h"
#include "TestData.h"

using namespace shelltest;

namespace {

bool Logged(const coretest::TempFolder& tmp, const std::string& line) {
    const auto lines = tmp.LogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

TEST(SingleInstance, ASecondStartHandsItsFileToTheRunningReaderAndEnds) {
    coretest::TempFolder tmp;  // private log and instance socket for both processes
    const std::string runtime = tmp.Folder() + "run";
    coretest::fs::create_directories(runtime);
    coretest::fs::permissions(runtime, coretest::fs::perms::owner_all);
    const char* oldRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedRuntime = oldRuntime ? oldRuntime : "";
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const std::string program = tmp.Folder() + "prog/";
    MakeProgramFolder(program, ServiceBase());
    // The program folder is the executable's folder.
    coretest::fs::copy_file(LQ_READER, program + "lqreader");

    QProcess first;
    first.start(QString::fromStdString(program + "lqreader"), {});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(WaitFor([&] { return Logged(tmp, "path" + program); }, 60000))
        << "the first reader never showed its window";

    QProcess second;
    second.start(QString::fromStdString(program + "lqreader"),
                 {QString::fromStdString(testdata::Path("invoice.ofd").string())});
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // The running reader took the file and opens it.
    EXPECT_TRUE(WaitFor([&] { return Logged(tmp, "SaveLocalOFD ret 0"); }, 60000));
    EXPECT_EQ(first.state(), QProcess::Running);

    QProcess third;  // no file: the running reader only comes to the front
    third.start(QString::fromStdString(program + "lqreader"), {});
    ASSERT_TRUE(third.waitForFinished(60000));
    EXPECT_EQ(third.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    EXPECT_TRUE(coretest::fs::exists(runtime + "/" +
                                     SingleInstance::ServerName().section('/', -1).toStdString()));
    first.kill();
    first.waitForFinished();
    if (oldRuntime)
        setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}
