// crafted_documents.h: BulletML documents of a size or shape chosen to
// stress the translation -- many fires, a chain of references that doubles
// at every level, a fractal of bullets -- made as text. The comparison test
// runs them against the reference runner, the benchmark times them.
// Needs the C++ library only.
#pragma once

#include <string>

// A whole document around `body`.
inline std::string Doc(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<bulletml>\n" + body + "\n</bulletml>\n";
}

// One top action of n fires, each bullet acting (a wait and a change of
// speed) when `actions`, each fire followed by a wait when `waits`.
inline std::string Fires(int n, bool actions, bool waits) {
    std::string s = "<action label=\"top\">\n";
    for (int i = 0; i < n; i++) {
        s += "<fire><direction type=\"absolute\">" + std::to_string(i * 7 % 360) +
             "</direction><bullet>";
        if (actions)
            s += "<action><wait>10</wait><changeSpeed><speed>2</speed><term>5</term>"
                 "</changeSpeed></action>";
        s += "</bullet></fire>" + std::string(waits ? "<wait>1</wait>" : "") + "\n";
    }
    return Doc(s + "</action>");
}

// top refers to a1, which refers twice to a2, ... down to a fire and a wait.
inline std::string Doubling(int depth) {
    std::string s = "<action label=\"top\"><actionRef label=\"a1\"/></action>\n";
    for (int i = 1; i < depth; i++)
        s += "<action label=\"a" + std::to_string(i) + "\"><actionRef label=\"a" +
             std::to_string(i + 1) + "\"/><actionRef label=\"a" + std::to_string(i + 1) +
             "\"/></action>\n";
    s += "<action label=\"a" + std::to_string(depth) +
         "\"><fire><direction type=\"sequence\">7</direction><bullet/></fire><wait>1</wait>"
         "</action>\n";
    return Doc(s);
}

// Each bullet waits, fires two faster children and goes.
inline std::string DoublingFractal() {
    return Doc(
        "<action label=\"top\"><fire><direction type=\"absolute\">180</direction>"
        "<bulletRef label=\"f\"><param>1</param></bulletRef></fire></action>"
        "<bullet label=\"f\"><speed>$1</speed><action><wait>4</wait>"
        "<fire><direction type=\"relative\">25</direction><bulletRef label=\"f\">"
        "<param>$1 + 1</param></bulletRef></fire>"
        "<fire><direction type=\"relative\">-25</direction><bulletRef label=\"f\">"
        "<param>$1 + 1</param></bulletRef></fire><vanish/></action></bullet>");
}
