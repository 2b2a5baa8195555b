// A stand-in for the emulator in the updater's tests, copied under the
// program's name into a program folder: it appends its process id to the
// file "started" beside its own executable, then runs until it is asked to
// end. A test thus sees whether the program runs and how often it was started.
#include <climits>
#include <fcntl.h>
#include <string>
#include <unistd.h>

int main()
{
    char Self[PATH_MAX];
    const ssize_t Length = ::readlink("/proc/self/exe", Self, sizeof Self - 1);
    if (Length <= 0)
        return 1;
    std::string Folder(Self, size_t(Length));
    Folder.resize(Folder.rfind('/'));
    const std::string Line = std::to_string(::getpid()) + "\n";
    const int Fd = ::open((Folder + "/started").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (Fd < 0 || ::write(Fd, Line.data(), Line.size()) != ssize_t(Line.size()))
        return 1;
    ::close(Fd);
    for (;;)
        ::pause();
}
