#include "Engine/BSM/Uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

// Ids are made on every thread of an analysis at once: each is a version-4 id, and no two threads
// give the same ones.
TEST(Uuid, RandomIdsMadeSideBySideAreVersionFourAndDistinct)
{
    constexpr int threads = 8, each = 5000;
    std::vector<std::vector<Uuid>> made(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&made, t] {
            for (int i = 0; i < each; ++i) made[size_t(t)].push_back(Uuid::random());
        });
    for (std::thread &worker : workers) worker.join();

    std::set<Uuid> all;
    for (const std::vector<Uuid> &ids : made) {
        for (const Uuid &id : ids) {
            const std::string text = id.text();
            ASSERT_EQ(text[14], '4') << text;
            ASSERT_NE(std::string("89AB").find(text[19]), std::string::npos) << text;
            all.insert(id);
        }
    }
    EXPECT_EQ(all.size(), size_t(threads * each));
}

} // namespace
