// Test helper: a program to launch. It writes "launched" into launched.txt in its current folder.
#include <cstdio>

int main()
{
    std::FILE* marker = std::fopen("launched.txt", "w");
    if (marker == nullptr) return 1;
    std::fputs("launched", marker);
    std::fclose(marker);
    return 0;
}
