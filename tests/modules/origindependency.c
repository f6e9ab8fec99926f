/* The library a vendor ships beside its module; the module finds it through
 * its RUNPATH, $ORIGIN. */
const char *test_origin_dependency_word(void)
{
    return "from the library beside the module";
}
