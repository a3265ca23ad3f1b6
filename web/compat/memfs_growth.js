// Linked into the glue (--post-js). convert spools a long input's samples
// to a temporary file, which here lives in memory: emscripten grows a file
// past 1 MiB by an eighth at a time, copying it whole each time (400 ms of
// a 60-minute file's 1 s). Doubling copies it a few times only.
MEMFS.expandFileStorage = function (node, newCapacity) {
    var prevCapacity = node.contents ? node.contents.length : 0;
    if (prevCapacity >= newCapacity) return;
    newCapacity = Math.max(newCapacity, prevCapacity * 2, 256);
    var oldContents = node.contents;
    node.contents = new Uint8Array(newCapacity);
    if (node.usedBytes > 0) node.contents.set(oldContents.subarray(0, node.usedBytes), 0);
};
