// Processes in the POSIX back end: programs start through posix_spawn.
#include "platform/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "platform/posix/native.h"
#include "platform/text.h"

extern char** environ;

namespace platform {
namespace {

// Spawns program, in workingFolder when one is given; the process id, or -1.
pid_t spawn(const std::u16string& program, const std::vector<std::u16string>& arguments,
            const std::u16string& outputFile, const std::u16string& workingFolder = {})
{
    std::vector<std::string> texts{nativePath(program.c_str())};
    for (const std::u16string& argument : arguments) texts.push_back(encodeUtf8(argument));
    std::vector<char*> argv;
    for (std::string& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string output = nativePath(outputFile.c_str());
    if (!outputFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    }
    const std::string folder = nativePath(workingFolder.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (!workingFolder.empty()) {
        // A launched program lives on in a session of its own, in its own folder.
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    }
    pid_t child = -1;
    if (posix_spawn(&child, argv[0], &actions, &attributes, argv.data(), environ) != 0) child = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

}  // namespace

int runProgram(const std::u16string& program, const std::vector<std::u16string>& arguments,
               const std::u16string& outputFile)
{
    const pid_t child = spawn(program, arguments, outputFile);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

LaunchRoute launchProgram(const std::u16string& program, const std::u16string& workingFolder)
{
    return spawn(program, {}, {}, workingFolder) > 0 ? LaunchRoute::Direct : LaunchRoute::NotStarted;
}

bool startProgram(const std::u16string& program, const std::vector<std::u16string>& arguments)
{
    return spawn(program, arguments, {}) > 0;
}

}  // namespace platform
