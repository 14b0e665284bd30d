// SPDX-License-Identifier: MIT
// The floor for a whole run: the same seven lines through the same stream,
// each flushed, then the same ten-second pause, and nothing else.
#include <chrono>
#include <iostream>
#include <thread>

int main() {
    std::cout << "SafeArray psa has 2 dimensions." << std::endl;
    std::cout << "Dimension 1 of SafeArray psa has 4 elements." << std::endl;
    std::cout << "Dimension 2 of SafeArray psa has 2 elements." << std::endl;
    std::cout << "0.) Name: Ondra Pelkis" << std::endl;
    std::cout << "1.) Age: 22" << std::endl;
    std::cout << "2.) Profession: Occupational Therapist" << std::endl;
    std::cout << "3.) Hometown: Toronto, Canada" << std::endl;
    std::this_thread::sleep_for(std::chrono::seconds(10));
    return 0;
}
