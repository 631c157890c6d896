// Exports that meet in one folder, and an export onto a full disk: the real
// binary against the test MariaDB server.
#include "run_pelorix.h"
#include "test_mariadb.h"
#include "whole_table.h"

#include <gtest/gtest.h>
#include <mysql.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace pelorix;

namespace {

using clitest::env;

// Each test gets a temporary folder and a database named after the process id, so parallel runs
// stay apart. GoogleTest calls TearDown even when SetUp skipped or failed half way, so the members
// start empty or null and TearDown tests them before cleaning up.
class ExportFolderCommands : public ::testing::Test {
protected:
    void SetUp() override {
        if (env("PELORIX_MYSQL_HOST").empty()) GTEST_SKIP() << "needs the servers of scripts/with-servers.sh";
        std::string tmpl = (fs::temp_directory_path() / "pelorix-cli-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, which needs a writable buffer; dir_
        // is set only once the folder exists.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        db_ = "dbfxt_clifold_" + std::to_string(::getpid());
        m_ = mysql_init(nullptr);
        ASSERT_TRUE(clitest::connectTestServer(m_)) << mysql_error(m_);
        exec("DROP DATABASE IF EXISTS " + db_);
        exec("CREATE DATABASE " + db_);
        ::setenv("PELORIX_PASSWORD", env("PELORIX_MYSQL_PASSWORD").c_str(), 1);
    }
    void TearDown() override {
        if (m_ != nullptr) {
            mysql_query(m_, ("DROP DATABASE IF EXISTS " + db_).c_str());
            mysql_close(m_);
        }
        // With an error_code, a folder that cannot be removed does not throw out of TearDown.
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    // A failed ASSERT here returns from this helper only: the failure is recorded, and the calling
    // test goes on.
    void exec(const std::string& sql) { ASSERT_EQ(mysql_query(m_, sql.c_str()), 0) << mysql_error(m_) << "\n" << sql; }
    std::vector<std::string> profileArgs() const {
        return {"profile", "set", "--kind", "MYSQL", "--host", env("PELORIX_MYSQL_HOST"), "--port",
                env("PELORIX_MYSQL_PORT"), "--database", db_, "--user", env("PELORIX_MYSQL_USER")};
    }

    fs::path dir_;
    std::string db_;
    MYSQL* m_ = nullptr;
};

}  // namespace

TEST_F(ExportFolderCommands, TwoExportsStartedTogetherNeverTearATable) {
    constexpr uint32_t kRows = 40000;
    exec("CREATE TABLE " + db_ + ".big (id INT, nome VARCHAR(40))");
    // seq_1_to_40000 is a virtual table of MariaDB's sequence engine, so one statement makes all
    // the rows.
    exec("INSERT INTO " + db_ + ".big SELECT seq, CONCAT('nome ', seq) FROM " + db_ + ".seq_1_to_" + std::to_string(kRows));
    ASSERT_LE(clitest::runPelorix(dir_, profileArgs()).status, 2);

    int busy = 0;
    for (int round = 0; round < 20; ++round) {
        pid_t pids[2];
        // Both runs are started before either is waited for, so that they can overlap; each has
        // output files of its own.
        for (int i = 0; i < 2; ++i)
            pids[i] = clitest::spawnPelorix(dir_, {"-q", "export", "big"}, "/dev/null",
                                            dir_ / ("out" + std::to_string(i)), dir_ / ("err" + std::to_string(i)));
        for (int i = 0; i < 2; ++i) {
            int st = 0;
            ASSERT_EQ(::waitpid(pids[i], &st, 0), pids[i]);
            ASSERT_TRUE(WIFEXITED(st)) << "round " << round;
            const std::string err = clitest::slurp(dir_ / ("err" + std::to_string(i)));
            // Status 3 is the refusal of a run that found the other at work, and its message is
            // expected on stdout even with -q. Two runs that miss each other may both end with 0.
            if (WEXITSTATUS(st) == 3) {
                ++busy;
                const std::string out = clitest::slurp(dir_ / ("out" + std::to_string(i)));
                EXPECT_EQ(out, "outra exportação está em andamento nesta pasta\n") << err;
            } else {
                EXPECT_EQ(WEXITSTATUS(st), 0) << "round " << round << ": " << err;
            }
        }
        // Checked only after both runs have ended: whichever of them wrote the table, all 40000
        // rows must be there.
        ASSERT_TRUE(clitest::wholeTable(dir_ / "dbf" / "big.dbf", kRows)) << "round " << round;
        EXPECT_FALSE(fs::exists(dir_ / "dbf" / ".export")) << "round " << round;
    }
    // Started together, the two runs met at least once (each takes a good
    // part of a second): otherwise this test showed nothing.
    EXPECT_GT(busy, 0);
}

// The disk is a small file system of its own, mounted in a mount namespace
// of the run's own (unshare), so that nothing else on the machine fills up.
TEST_F(ExportFolderCommands, AFullDiskLeavesItsReasonInTheLogAndOnTheTerminal) {
    // A trial run, since a kernel or container may forbid user namespaces; -r maps the user to
    // root, which the mount needs.
    if (std::system("unshare -Urm true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespaces here";
    exec("CREATE TABLE " + db_ + ".cheia (id INT, texto CHAR(200))");
    // 10000 rows of 200 characters are 2,000,000 bytes, against the 1,048,576 of the disk mounted
    // below.
    exec("INSERT INTO " + db_ + ".cheia SELECT seq, REPEAT('x', 200) FROM " + db_ + ".seq_1_to_10000");  // about 2 MB
    const fs::path disk = dir_ / "disk";
    fs::create_directory(disk);
    std::string profile;
    // Each argument goes into single quotes for the shell, so none may contain one.
    for (const std::string& a : profileArgs()) profile += " '" + a + "'";
    // Under set -e a failed mount or cd ends the script with an error, while the profile step may
    // fail. set +e then lets the script outlive the failing export and print its status. The mount
    // vanishes with the namespace, so the script itself must print whatever the test examines.
    const std::string script = "set -e; mount -t tmpfs -o size=1m tmpfs '" + disk.string() + "'; cd '" +
                               disk.string() + "'; P='" + clitest::pelorixBinary() + "'; \"$P\"" + profile +
                               " >/dev/null 2>&1 || true; set +e; \"$P\" -q export cheia 2>export.err; "
                               "echo \"status=$?\"; echo '--- stderr'; cat export.err; echo '--- log'; "
                               "cat sqlerror.log; echo '--- work'; ls -A dbf";
    const clitest::Outcome r = clitest::runProgram("/usr/bin/unshare", dir_, {"-Urm", "sh", "-c", script});
    // This is the script's own status, that of its last command, ls; the export's is in the
    // printed text.
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string& o = r.out;
    EXPECT_NE(o.find("status=2"), std::string::npos) << o;
    // The markers cut the output into sections. They must all be found first, since substr throws
    // when it starts at npos. The last section runs to the end, and ls -A would list hidden names
    // there too.
    const size_t stderrAt = o.find("--- stderr"), logAt = o.find("--- log"), workAt = o.find("--- work");
    ASSERT_TRUE(stderrAt != std::string::npos && logAt != std::string::npos && workAt != std::string::npos) << o;
    const std::string err = o.substr(stderrAt, logAt - stderrAt), log = o.substr(logAt, workAt - logAt);
    // The cause itself, a full disk, is said in both places.
    EXPECT_NE(err.find("tabela cheia não exportada"), std::string::npos) << err;
    EXPECT_NE(err.find("DOS Error 39"), std::string::npos) << err;
    EXPECT_NE(log.find("Table cheia not exported"), std::string::npos) << log;
    EXPECT_NE(log.find("DOS Error 39"), std::string::npos) << log;
    // No work file stays behind to keep the disk full.
    EXPECT_EQ(o.substr(workAt), "--- work\n") << o;
}
