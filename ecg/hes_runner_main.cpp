// Loads the HES analysis library in its own process and calls one entry point on the
// exchange blocks that the parent shares through descriptor 3.
//   hes-runner <library> LTE|STA
// Exit codes: 0 the entry point returned (its result is in the shared blocks),
// 2 usage, 3 library refused, 4 library not loadable, 5 entry point missing, 6 no blocks.
#include "ecg/HESBlocks.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using EntryPoint = int (*)(void*, void*, void*);

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[2], "LTE") != 0 && std::strcmp(argv[2], "STA") != 0)) {
        std::fprintf(stderr, "usage: hes-runner <library> LTE|STA\n");
        return 2;
    }
    const bool lte = std::strcmp(argv[2], "LTE") == 0;

    // Check the file we actually load: open it, check the open file, load it by descriptor.
    const int libFd = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (libFd < 0) {
        std::perror("hes-runner: library");
        return 3;
    }
    struct stat st {};
    if (fstat(libFd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_uid != 0 && st.st_uid != geteuid()) ||
        (st.st_mode & (S_IWGRP | S_IWOTH))) {
        std::fprintf(stderr, "hes-runner: library refused (owner or permissions)\n");
        return 3;
    }
    const std::string byFd = "/proc/self/fd/" + std::to_string(libFd);
    void* handle = dlopen(byFd.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "hes-runner: %s\n", dlerror());
        return 4;
    }
    auto fn = reinterpret_cast<EntryPoint>(dlsym(handle, lte ? "HES_LTE" : "HES_STA"));
    if (!fn) {
        std::fprintf(stderr, "hes-runner: entry point missing\n");
        return 5;
    }

    void* p = mmap(nullptr, sizeof(orv::hes::SharedRun), PROT_READ | PROT_WRITE, MAP_SHARED, 3, 0);
    if (p == MAP_FAILED) {
        std::perror("hes-runner: blocks");
        return 6;
    }
    auto* run = static_cast<orv::hes::SharedRun*>(p);
    if (lte) {
        run->lteResult = fn(run->blocks.LTEPar.data(), run->blocks.LTEIn.data(), run->blocks.LTEOut.data());
    } else {
        run->staResult = fn(run->blocks.STAPar.data(), run->blocks.STAIn.data(), run->blocks.STAOut.data());
    }
    munmap(p, sizeof(orv::hes::SharedRun));
    return 0;
}
