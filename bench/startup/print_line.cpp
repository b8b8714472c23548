// Start-up floor: a C++ program that prints one line through std::cout, as
// `quorvane --version` does.
#include <iostream>

int main() {
    std::cout << "quorvane 0.0.0\n";
    return 0;
}
