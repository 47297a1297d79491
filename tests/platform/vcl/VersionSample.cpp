// Carries a version resource; the tests only read its file.
int main() { return 0; }
