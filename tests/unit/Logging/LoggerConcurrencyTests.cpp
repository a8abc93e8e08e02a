/*
 * Checks that lines logged from several threads at once stay whole and keep each thread's own
 * order. Eight threads write 500 numbered lines each, 4000 in all, and the capture keeps only the
 * newest thousand. Each kept line is parsed back into its thread and index, and every thread's
 * indices must rise.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Logging/Logger.h"
#include "doubles/Logging/ScopedLogCapture.h"

using namespace tandrel;

TEST(LoggerConcurrency, LinesOfOneThreadKeepTheirOrder) {
    tandrel::testing::ScopedLogCapture capture;
    constexpr int threads = 8;
    constexpr int perThread = 500;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t] {
            Logger logger(LogCategory::audio);
            for (int i = 0; i < perThread; ++i) logger.info("t" + std::to_string(t) + " " + std::to_string(i));
        });
    }
    for (auto& worker : workers) worker.join();
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 1000u);  // the newest thousand of 4000
    std::map<int, int> lastSeen;
    for (auto& line : lines) {
        // The message follows " - ", so the text reads " - t", the thread number, a space and the
        // index. stoi stops at the first non-digit.
        auto at = line.rfind(" - t");
        ASSERT_NE(at, std::string::npos);
        int thread = std::stoi(line.substr(at + 4));
        int index = std::stoi(line.substr(line.find(' ', at + 4) + 1));
        auto previous = lastSeen.find(thread);
        if (previous != lastSeen.end()) {
            EXPECT_GT(index, previous->second) << line;
        }
        lastSeen[thread] = index;
    }
}
