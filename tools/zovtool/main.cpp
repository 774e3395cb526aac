/*
 * Creates the QCoreApplication that the pack commands' event loops need, then returns RunTool's
 * status.
 */
#include <QCoreApplication>

#include "Commands.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return zov::tool::RunTool(argc, argv);
}
