// Each saved input of fuzz/regressions/<target>/ through its target's entry,
// one program per target: a broken invariant aborts the program, a memory
// fault crashes it (and the sanitizer build names it).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::filesystem::path> SavedInputs(const std::string& target)
{
    std::vector<std::filesystem::path> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(VEXA_FUZZ_REGRESSIONS) + "/" + target)) {
        if (entry.is_regular_file()) {
            inputs.push_back(entry.path());
        }
    }
    return inputs;
}

TEST(FuzzRegressions, EverySavedInputRunsClean)
{
    const std::vector<std::filesystem::path> inputs = SavedInputs(VEXA_FUZZ_TARGET);
    ASSERT_FALSE(inputs.empty());
    for (const std::filesystem::path& path : inputs) {
        std::ifstream file(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty()) << path;
        EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0) << path;
    }
}

} // namespace
