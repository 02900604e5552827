// The main of a replay program: runs a fuzz target's input function once on each file given and
// prints the seconds each took, so an input that ran out of time under the fuzzer's
// instrumentation can be timed on an ordinary build.
//
//   replay_<target> <input>...
//
// Exits 0 when every input ran; a fault in the target ends the program as it would the fuzzer.
#include <QFile>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv)
{
    LLVMFuzzerInitialize(&argc, &argv);
    for (int i = 1; i < argc; ++i) {
        QFile file(QFile::decodeName(argv[i]));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "replay: cannot read %s\n", argv[i]);
            return 2;
        }
        const QByteArray bytes = file.readAll();
        const auto start = std::chrono::steady_clock::now();
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()),
                               std::size_t(bytes.size()));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::printf("%s: %.3f s\n", argv[i], took.count());
    }
    return 0;
}
