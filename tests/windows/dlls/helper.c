// The dependency of ormel_dependent.dll, found only beside it.
__declspec(dllexport) int ormel_helper_value(void) {
    return 7;
}
