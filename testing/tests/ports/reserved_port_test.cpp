#include "testing/reserved_port.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace testing_support {
namespace {

#ifndef Q_OS_WIN
// Servers on system-chosen ports, as tests running beside this one start them, never land on the
// reserved port; nothing answers there until the test's own server listens on it.
TEST(ReservedPort, StaysTheTestsOwnUntilItsServerListens) {
    ReservedPort reserved;
    ASSERT_NE(reserved.port(), 0);
    std::vector<std::unique_ptr<QTcpServer>> others;
    for (int i = 0; i < 3000; ++i) {
        auto other = std::make_unique<QTcpServer>();
        ASSERT_TRUE(other->listen(QHostAddress::LocalHost, 0));
        ASSERT_NE(other->serverPort(), reserved.port()) << "after " << i << " servers";
        others.push_back(std::move(other));
        // Half of them go again, so ports are freed and handed out anew.
        if (i % 2) others.erase(others.begin());
    }
    others.clear();

    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, reserved.port());
    EXPECT_FALSE(refused.waitForConnected(30000));
    EXPECT_EQ(refused.error(), QAbstractSocket::ConnectionRefusedError) << refused.errorString().toStdString();

    QTcpServer own;
    ASSERT_TRUE(own.listen(QHostAddress::LocalHost, reserved.port())) << own.errorString().toStdString();
    QTcpSocket reached;
    reached.connectToHost(QHostAddress::LocalHost, reserved.port());
    EXPECT_TRUE(reached.waitForConnected(30000)) << reached.errorString().toStdString();
}
#endif

}  // namespace
}  // namespace testing_support
