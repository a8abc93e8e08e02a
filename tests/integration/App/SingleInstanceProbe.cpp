// A minimal program around the single-instance adapter:
//   single_instance_probe DIR [FILE...]
// The first one prints "primary", then each handover as "files:" and one path per
// line, and ends after the first; a later one hands its files over and ends 0.
#include <QCoreApplication>
#include <cstdio>

#include "Linux/Qt/LocalSocketSingleInstance.h"

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 2) return 2;
    tandrel::platform::LocalSocketSingleInstance instance{std::filesystem::path(argv[1])};
    std::vector<std::string> files(argv + 2, argv + argc);
    switch (instance.claim(files)) {
        case tandrel::SingleInstance::Claim::handedOver: return 0;
        case tandrel::SingleInstance::Claim::failed: return 1;
        case tandrel::SingleInstance::Claim::primary: break;
    }
    instance.setFilesReceivedHandler([](std::vector<std::string> received) {
        std::printf("files:\n");
        for (auto& file : received) std::printf("%s\n", file.c_str());
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    std::printf("primary\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}
