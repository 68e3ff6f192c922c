#include "app/Demo.h"

int main(int argc, char** argv)
{
    return vitrel::demo::run(argc, argv);
}
