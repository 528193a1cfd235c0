/*
 * Runs a CKelApp on the arguments after the program's name.
 */
#include <string>
#include <vector>

#include "app/kel_app.h"

int main(int argc, char** argv) {
    CKelApp app(std::vector<std::string>(argv + 1, argv + argc));
    return app.Run();
}
