# Writes the GResource list of every file Vite built into DIST, under the
# prefix the program looks them up in.
file(GLOB_RECURSE files RELATIVE ${DIST} ${DIST}/*)
list(SORT files)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/tulmo/ui\">\n")
foreach(f ${files})
    string(APPEND xml "    <file>${f}</file>\n")
endforeach()
string(APPEND xml "  </gresource>\n</gresources>\n")
file(WRITE ${OUT} "${xml}")
