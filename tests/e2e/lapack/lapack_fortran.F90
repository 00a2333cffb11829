! Single-complex systems solved and factored through libwox_rt.so.2 into the
! open back end, called the way a Fortran program calls LAPACK (no
! interface blocks; gfortran passes the CHARACTER lengths): cgesv, cgetrf
! then cgetrs, cheev. The answers are known beforehand: b = A x for chosen x,
! and a Hermitian A = Q D Q^H from chosen eigenvalues and a known unitary Q,
! all from small Gaussian integers (exact in single precision). Each result
! is printed next to its reference answer; any difference stops with a
! non-zero status.
!
! Built as each variant of tests/e2e/README.md: WOX_E2E_INT = 4 or 8 is the
! kind of every integer argument; WOX_E2E_NAMES64 calls cgesv_64 and so on.
! The integers the routines write (pivots, info) sit in front of guard
! words, so a routine of the wrong integer width shows itself.
#ifdef WOX_E2E_NAMES64
#define cgesv cgesv_64
#define cgetrf cgetrf_64
#define cgetrs cgetrs_64
#define cheev cheev_64
#define SUFFIX '_64_'
#else
#define SUFFIX '_'
#endif
program wox_fortran_systems
  use, intrinsic :: iso_c_binding
  implicit none

  interface
    function defined_in_entry_library(name) bind(C, name='wox_e2e_defined_in_entry_library')
      import :: c_char, c_int
      character(kind=c_char), intent(in) :: name(*)
      integer(c_int) :: defined_in_entry_library
    end function
  end interface

  integer, parameter :: ik = WOX_E2E_INT, n = 4, nrhs = 2
#if WOX_E2E_INT == 8
  integer(ik), parameter :: guard = int(z'5A5A5A5A5A5A5A5A', ik)
#else
  integer(ik), parameter :: guard = int(z'5A5A5A5A', ik)
#endif
  real, parameter :: tolerance = 1e-4
  complex, parameter :: garbage = (99, -77)
  character(len=8), parameter :: routines(4) = [character(len=8) :: 'cgesv', 'cgetrf', 'cgetrs', 'cheev']

  complex(8) :: a_ref(n, n), x_ref(n, nrhs), q(n, n), h(n, n)
  real(8) :: d(n) = [3, -2, 5, 1], eigenvalues(n)
  integer :: failures = 0, i, order(n)

  print '(a, i0, a/)', 'Single-complex LAPACK through libwox_rt.so.2 (Fortran, ', 8 * ik, '-bit integers)'
  do i = 1, size(routines)
    if (defined_in_entry_library(trim(routines(i)) // SUFFIX // c_null_char) == 0) failures = failures + 1
  end do
  print *

  ! A general matrix that needs row interchanges, and the chosen solutions.
  a_ref = transpose(reshape([ &
    (1, 1), (2, -1), (0, 3), (1, 0), &
    (5, -2), (1, 0), (2, 1), (-1, 1), &
    (2, 0), (-3, 2), (1, -1), (4, 0), &
    (0, 1), (1, 1), (6, -1), (2, -2)], [n, n]))
  x_ref = reshape([(1, 1), (-2, 0), (0, 3), (2, -1), (-1, 0), (1, 2), (4, 0), (0, -3)], [n, nrhs])
  call hermitian()

  call solve()
  call factor_and_solve()
  call eigen()

  print *
  if (failures == 0) then
    print '(a)', 'all results agree with the reference answers'
  else
    print '(a)', 'SOME RESULTS DIFFER'
    error stop 1
  end if

contains

  subroutine verdict(ok)
    logical, intent(in) :: ok
    if (.not. ok) failures = failures + 1
    print '(3x, a)', merge('agree ', 'DIFFER', ok)
  end subroutine

  subroutine check_complex(what, got, want)
    character(*), intent(in) :: what
    complex, intent(in) :: got(:)
    complex(8), intent(in) :: want(:)
    write (*, '(a, t37, *(:, " (", f7.4, ",", f7.4, ")"))') what, got
    write (*, '(a, t37, *(:, " (", f7.4, ",", f7.4, ")"))', advance='no') '  reference answer', want
    call verdict(maxval(abs(got - want)) <= tolerance)
  end subroutine

  subroutine check_real(what, got, want)
    character(*), intent(in) :: what
    real, intent(in) :: got(:)
    real(8), intent(in) :: want(:)
    write (*, '(a, t37, *(f10.5))') what, got
    write (*, '(a, t37, *(f10.5))', advance='no') '  reference answer', want
    call verdict(maxval(abs(got - want)) <= tolerance)
  end subroutine

  subroutine check_integer(what, got, want)
    character(*), intent(in) :: what
    integer(8), intent(in) :: got, want
    write (*, '(a, t37, i0, " (reference ", i0, ")")', advance='no') what, got, want
    call verdict(got == want)
  end subroutine

  ! Pivots (when given) and info written as integer(ik), nothing past them.
  subroutine check_width(what, info, ipiv)
    character(*), intent(in) :: what
    integer(ik), intent(in) :: info(2)
    integer(ik), intent(in), optional :: ipiv(2 * n)
    logical :: ok
    ok = info(2) == guard
    if (present(ipiv)) ok = ok .and. all(ipiv(1:n) >= 1 .and. ipiv(1:n) <= n) .and. all(ipiv(n + 1:) == guard)
    write (*, '(a, t37, i0, a)', advance='no') what, 8 * ik, '-bit pivots and info, guards intact'
    call verdict(ok)
  end subroutine

  ! Q = (I - v1 v1^H / 2)(I - v2 v2^H / 2), each factor a unitary reflector
  ! (v^H v = 4); h = Q diag(d) Q^H; order(k) is the column of Q belonging
  ! to the k-th smallest eigenvalue.
  subroutine hermitian()
    complex(8) :: v1(n, 1), v2(n, 1), eye(n, n)
    integer :: k, m
    v1(:, 1) = [(1, 0), (0, 1), (1, 0), (-1, 0)]
    v2(:, 1) = [(1, -1), (0, 0), (1, 0), (0, 1)]
    eye = 0
    do k = 1, n
      eye(k, k) = 1
    end do
    q = matmul(eye - matmul(v1, conjg(transpose(v1))) / 2, eye - matmul(v2, conjg(transpose(v2))) / 2)
    h = 0
    do k = 1, n
      h = h + d(k) * matmul(q(:, k:k), conjg(transpose(q(:, k:k))))
    end do
    order = [(k, k = 1, n)]
    do k = 2, n
      do m = k, 2, -1
        if (d(order(m - 1)) <= d(order(m))) exit
        order([m - 1, m]) = order([m, m - 1])
      end do
    end do
    eigenvalues = d(order)
  end subroutine

  subroutine solve()
    complex :: a(n, n), b(n, nrhs), s(2, 2), sb(2)
    integer(ik) :: ipiv(2 * n), info(2)
    a = cmplx(a_ref)
    b = cmplx(matmul(a_ref, x_ref))
    ipiv = guard
    info = guard
    call cgesv(int(n, ik), int(nrhs, ik), a, int(n, ik), ipiv, b, int(n, ik), info(1))
    call check_integer('cgesv info', int(info(1), 8), 0_8)
    call check_width('cgesv integers', info, ipiv)
    call check_complex('cgesv x, first column', b(:, 1), x_ref(:, 1))
    call check_complex('cgesv x, second column', b(:, 2), x_ref(:, 2))

    ! Exactly singular: equal rows, U(2,2) = 0, info = 2.
    s = reshape([(1, 1), (1, 1), (2, 0), (2, 0)], [2, 2])
    sb = 1
    info = guard
    call cgesv(2_ik, 1_ik, s, 2_ik, ipiv, sb, 2_ik, info(1))
    call check_integer('cgesv singular matrix info', int(info(1), 8), 2_8)
  end subroutine

  subroutine factor_and_solve()
    complex :: lu(n, n), b(n, nrhs), l(n, n), u(n, n), rebuilt(n, n), row(n)
    integer(ik) :: ipiv(2 * n), info(2)
    integer :: k, p
    character(len=16) :: what
    lu = cmplx(a_ref)
    ipiv = guard
    info = guard
    call cgetrf(int(n, ik), int(n, ik), lu, int(n, ik), ipiv, info(1))
    call check_integer('cgetrf info', int(info(1), 8), 0_8)
    call check_width('cgetrf integers', info, ipiv)
    ! Row 2 holds the largest |re|+|im| of the first column.
    call check_integer('cgetrf first pivot', int(ipiv(1), 8), 2_8)

    ! A = P^T L U: the interchanges undone in reverse order.
    l = 0
    u = 0
    do k = 1, n
      l(k, k) = 1
      l(k + 1:, k) = lu(k + 1:, k)
      u(:k, k) = lu(:k, k)
    end do
    rebuilt = matmul(l, u)
    do k = n, 1, -1
      p = int(ipiv(k))
      if (p < 1 .or. p > n) cycle
      row = rebuilt(k, :)
      rebuilt(k, :) = rebuilt(p, :)
      rebuilt(p, :) = row
    end do
    do k = 1, n
      write (what, '(a, i0)') 'P^T L U, row ', k
      call check_complex(trim(what), rebuilt(k, :), a_ref(k, :))
    end do

    b = cmplx(matmul(a_ref, x_ref))
    info = guard
    call cgetrs('N', int(n, ik), int(nrhs, ik), lu, int(n, ik), ipiv, b, int(n, ik), info(1))
    call check_integer('cgetrs ''N'' info', int(info(1), 8), 0_8)
    call check_width('cgetrs ''N'' integers', info)
    call check_complex('cgetrs ''N'' x, first column', b(:, 1), x_ref(:, 1))
    call check_complex('cgetrs ''N'' x, second column', b(:, 2), x_ref(:, 2))

    ! A^H x = b with the same factors: the CHARACTER argument must arrive.
    b(:, 1) = cmplx(matmul(conjg(transpose(a_ref)), x_ref(:, 1)))
    info = guard
    call cgetrs('C', int(n, ik), 1_ik, lu, int(n, ik), ipiv, b, int(n, ik), info(1))
    call check_integer('cgetrs ''C'' info', int(info(1), 8), 0_8)
    call check_complex('cgetrs ''C'' x of A^H x = b', b(:, 1), x_ref(:, 1))
  end subroutine

  subroutine eigen()
    character, parameter :: jobz(2) = ['V', 'N'], uplo(2) = ['U', 'L']
    complex :: a(n, n), query(1)
    complex, allocatable :: work(:)
    real :: w(n), rwork(3 * n - 2), overlap(n)
    integer(ik) :: info(2), lwork
    integer :: c, i, j, k
    character(len=32) :: what

    a = 0
    info = guard
    call cheev('V', 'U', int(n, ik), a, int(n, ik), w, query, -1_ik, rwork, info(1))
    call check_integer('cheev workspace query info', int(info(1), 8), 0_8)
    lwork = int(real(query(1)), ik)
    write (*, '(a, t37, i0, " (at least ", i0, ")")', advance='no') 'cheev workspace size', lwork, 2 * n - 1
    call verdict(lwork >= 2 * n - 1 .and. lwork <= 4096)
    if (lwork < 2 * n - 1 .or. lwork > 4096) lwork = 2 * n - 1
    allocate (work(lwork))

    do c = 1, 2
      ! The triangle the routine must not read holds garbage.
      do j = 1, n
        do i = 1, n
          if ((uplo(c) == 'U' .and. i <= j) .or. (uplo(c) == 'L' .and. i >= j)) then
            a(i, j) = cmplx(h(i, j))
          else
            a(i, j) = garbage
          end if
        end do
      end do
      info = guard
      call cheev(jobz(c), uplo(c), int(n, ik), a, int(n, ik), w, work, lwork, rwork, info(1))
      write (what, '(a, "''", a, "'',''", a, "''")') 'cheev ', jobz(c), uplo(c)
      call check_integer(trim(what) // ' info', int(info(1), 8), 0_8)
      call check_width(trim(what) // ' integers', info)
      call check_real(trim(what) // ' eigenvalues', w, eigenvalues)
      if (jobz(c) == 'V') then
        ! 1 when each eigenvector is the known one up to a phase.
        do k = 1, n
          overlap(k) = real(abs(dot_product(q(:, order(k)), cmplx(a(:, k), kind=8))))
        end do
        call check_real('  |q^H z| per eigenvector', overlap, [(1d0, k = 1, n)])
      end if
    end do
  end subroutine

end program
