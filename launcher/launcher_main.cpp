// Program entry of launcher (being built).
int main()
{
    return 1;
}
