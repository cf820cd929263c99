// Prints the start tags of each page named on the command line as a page read by HTML rules
// has them: one line "offset name" per element, the name in lower case, after a line "# path".
// The check against an independent tokenizer reads this. With --extents first, each line is
// "openLt openGt closeLt name" with the name as written, for the check against a tree builder.
#include "sorvexscan.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

int main(int argc, char **argv)
{
    const bool extents = argc > 1 && std::string(argv[1]) == "--extents";
    for (int i = extents ? 2 : 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::cerr << "cannot read " << argv[i] << "\n";
            return 2;
        }
        std::ostringstream bytes;
        bytes << in.rdbuf();
        sorvex::CString document(bytes.str());
        sorvex::HtmlPage page(document);
        std::cout << "# " << argv[i] << "\n";
        for (int k = 0; k < page.GetSize(); ++k) {
            const sorvex::TAG &element = page.GetAt(k);
            if (extents) {
                std::cout << element.openLt << " " << element.openGt << " " << element.closeLt
                          << " " << element.name.str() << "\n";
                continue;
            }
            std::string name = element.name.str();
            for (char &c : name)
                c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
            std::cout << page.GetAt(k).openLt << " " << name << "\n";
        }
    }
    return 0;
}
