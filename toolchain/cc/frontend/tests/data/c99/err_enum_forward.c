/* Uses an enum tag before its enumerators are listed, which standard C does not allow. */
enum E e;
enum E { A };
