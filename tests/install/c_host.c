/* A host written in C against the installed header: loads the filter library named on its
 * command line and converts the input twice, the second time through the helper program
 * that lies beside the library.
 *
 *   c_host LIBRARY INPUT OUTPUT1 OUTPUT2
 */
#include <dlfcn.h>
#include <stdio.h>

#include <krv.h>

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: c_host LIBRARY INPUT OUTPUT1 OUTPUT2\n");
        return 64;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "%s\n", dlerror());
        return 125;
    }
    int32_t (*convert)(const char*, const char*, const char*, const char* const*, KrvFn);
    *(void**)&convert = dlsym(library, "KRVto");
    if (!convert) {
        fprintf(stderr, "no KRVto\n");
        return 125;
    }
    const char* options[] = {"DT", NULL};
    for (int i = 3; i <= 4; ++i) {
        int32_t code = convert(argv[2], argv[i], "Adobe PDF Graphics", options, NULL);
        printf("conversion %d: code %d\n", i - 2, (int)code);
        if (code != RC_OK) {
            return 1;
        }
    }
    return 0;
}
