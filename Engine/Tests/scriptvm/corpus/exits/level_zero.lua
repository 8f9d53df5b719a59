error("without position", 0)
