// Stand-in for the outside HES analysis library, for tests only. It checks the blocks it
// is given and writes result tables in the library's text format. The environment steers
// it: HES_STANDIN_MODE = "crash" (abort), "fail" (return 7), "nofiles" (return 0 and
// write nothing); HES_STANDIN_LOG names a file that gets "begin"/"end" lines with times;
// HES_STANDIN_MS is how long a run takes (default 300); HES_STANDIN_BTF, HES_STANDIN_ETF,
// HES_STANDIN_QTF and HES_STANDIN_STF name a file whose whole content the engine writes as that table
// (header and rows) instead of its own small one.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace {

std::int32_t int32At(const void* block, int offset) {
    std::int32_t v;
    std::memcpy(&v, static_cast<const char*>(block) + offset, 4);
    return v;
}

std::string slot(const void* block, int index) {
    const char* p = static_cast<const char*>(block) + index * 255;
    return std::string(p, strnlen(p, 255));
}

bool endsWith(const std::string& s, const char* ext) {
    const size_t n = std::strlen(ext);
    return s.size() >= n && s.compare(s.size() - n, n, ext) == 0;
}

std::string mode() {
    const char* m = std::getenv("HES_STANDIN_MODE");
    return m ? m : "";
}

void logLine(const char* what) {
    if (const char* path = std::getenv("HES_STANDIN_LOG")) {
        std::ofstream out(path, std::ios::app);
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        out << what << ' ' << std::chrono::duration_cast<std::chrono::microseconds>(now).count() << '\n';
    }
}

int runMs() {
    const char* v = std::getenv("HES_STANDIN_MS");
    return v ? std::atoi(v) : 300;
}

void write(const std::string& name, const std::string& text) {
    std::ofstream out(name, std::ios::binary);
    out << text;
}

// The table a test chose through the environment variable, else the given one.
std::string table(const char* variable, const std::string& standard) {
    const char* path = std::getenv(variable);
    if (!path)
        return standard;
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" __attribute__((visibility("default"))) int HES_LTE(void* par, void* in, void* out) {
    logLine("begin");
    if (mode() == "crash")
        std::abort();
    // The program must hand over the run flag and the three analysis values.
    if (int32At(par, 4) != 1 || int32At(par, 12) != 60 || int32At(par, 16) != 100 || int32At(par, 20) != 450)
        return 11;
    if (slot(in, 0).empty() || int32At(in, 512) <= 0)
        return 12;
    const char* ext[] = {".btf", ".etf", ".qtf", ".stf"};
    for (int i = 0; i < 4; ++i)
        if (!endsWith(slot(out, i), ext[i]))
            return 13;
    std::FILE* ecg = std::fopen(slot(in, 0).c_str(), "rb");
    if (!ecg)
        return 14;
    std::fclose(ecg);

    const int steps = 5;
    for (int i = 1; i <= steps; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(runMs() / steps));
        const std::int32_t percent = i * 100 / steps;
        std::memcpy(static_cast<char*>(par) + 8, &percent, 4);
    }
    if (mode() == "fail") {
        logLine("end");
        return 7;
    }
    if (mode() != "nofiles") {
        write(slot(out, 0), table("HES_STANDIN_BTF", "HES BEAT TABLE\n1 1000 1\n2 1800 1\n3 2600 5\n"));
        write(slot(out, 1), table("HES_STANDIN_ETF", "HES EVENT TABLE V1\n1 10000 51 5000\n"));
        write(slot(out, 2), table("HES_STANDIN_QTF", "HES QT TABLE V1\n1000 0 0 400\n"));
        write(slot(out, 3), table("HES_STANDIN_STF", "HES ST TABLE\nLINE 2\nLINE 3\n"
                                                     "1000 0 100 0 0 0 0 -100 0 0 0 0 29999 0 0 0\n"));
    }
    logLine("end");
    return 0;
}

extern "C" __attribute__((visibility("default"))) int HES_STA(void* par, void* in, void* out) {
    logLine("begin");
    if (mode() == "crash")
        std::abort();
    const std::int32_t expectPar[5] = {1, 0, 0, 6, 0};
    for (int i = 0; i < 5; ++i)
        if (int32At(par, 4 * i) != expectPar[i])
            return 21;
    const std::int32_t expectIn[10] = {0, 1, 1, 0, 1, 1, 0, 1, 0, 0};
    for (int i = 0; i < 10; ++i)
        if (int32At(in, 1276 + 4 * i) != expectIn[i])
            return 22;
    if (mode() == "fail")
        return 7;
    if (mode() != "nofiles")
        for (int i = 0; i < 8; ++i)
            write(slot(out, i), "HES STA RESULT\n");
    logLine("end");
    return 0;
}
