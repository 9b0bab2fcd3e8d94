// The generator on a private PipeWire graph: what reaches the graph's null
// sink is recorded from its monitor and measured.
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

#include "tests/soundserver/PipeWireServer.h"

namespace orv {
namespace {

using test::PipeWireRecorder;
using test::PipeWireServer;

// One graph for the whole suite; a test that kills it brings it back.
class PipeWireTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (const QString missing = PipeWireServer::Missing(); !missing.isEmpty()) {
            skipReason_ = new QString(missing);
            return;
        }
        folder_ = new QTemporaryDir;
        server_ = new PipeWireServer;
        if (!folder_->isValid() || !server_->Start(folder_->path()))
            startError_ = new QString(server_->Error());
    }
    static void TearDownTestSuite() {
        delete server_;
        delete folder_;
        delete skipReason_;
        delete startError_;
        server_ = nullptr;
        folder_ = nullptr;
        skipReason_ = startError_ = nullptr;
    }
    void SetUp() override {
        if (skipReason_) GTEST_SKIP() << "no PipeWire here: " << skipReason_->toStdString();
        ASSERT_EQ(startError_, nullptr) << startError_->toStdString();
    }

    static PipeWireServer& Server() { return *server_; }

private:
    static inline QTemporaryDir* folder_ = nullptr;
    static inline PipeWireServer* server_ = nullptr;
    static inline QString* skipReason_ = nullptr;
    static inline QString* startError_ = nullptr;
};

TEST_F(PipeWireTest, MonitorOfTheSinkRecordsSilenceUntilSomethingPlays) {
    PipeWireRecorder recorder;
    ASSERT_TRUE(recorder.Start(Server())) << recorder.Error().toStdString();
    QThread::msleep(200);
    recorder.Stop();
    ASSERT_GT(recorder.Frames(), 0);
    for (qsizetype i = 0; i < 2 * recorder.Frames(); ++i) ASSERT_EQ(recorder.Samples()[i], 0) << i;
}

TEST_F(PipeWireTest, GraphComesBackAfterTheDaemonIsKilled) {
    Server().Kill();
    EXPECT_FALSE(Server().Run(QStringLiteral("pw-cli"), {QStringLiteral("info"), QStringLiteral("0")}));
    ASSERT_TRUE(Server().Restart()) << Server().Error().toStdString();
    PipeWireRecorder recorder;
    EXPECT_TRUE(recorder.Start(Server())) << recorder.Error().toStdString();
}

}  // namespace
}  // namespace orv
