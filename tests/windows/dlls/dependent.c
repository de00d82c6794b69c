// Loads only when ormel_helper.dll is found: stands for libmpv and its own DLLs.
__declspec(dllimport) int ormel_helper_value(void);

__declspec(dllexport) int ormel_dependent_value(void) {
    return ormel_helper_value() * 6;
}
