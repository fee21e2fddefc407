/* An enum tag may be given its enumerator list once per scope. */
enum E { A };
enum E { B };
