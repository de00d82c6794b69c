// A library with one export and no dependency of its own.
__declspec(dllexport) int ormel_answer(void) {
    return 42;
}
