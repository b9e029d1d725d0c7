// Links one layer of the trainer whole, with the layers below it and nothing
// above: it builds only when the layer calls nothing of a higher one.
int main() { return 0; }
